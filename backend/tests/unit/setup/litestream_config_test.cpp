/*
 * Checks the YAML that render_litestream_config writes for a database path and one replica, a
 * bucket or a folder depending on the type of the second argument. Two tests compare or search the
 * text directly, one has Python's YAML reader load a file full of awkward values, and the last
 * expects a refusal. The round trip matters most for escaping, because it compares the values as
 * read and not the way they were quoted.
 */
#include "setup/litestream_config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../http/temp_folder.hpp"

namespace brisel::setup {
namespace {

using http::testing_support::TempFolder;

TEST(LitestreamConfig, ABucketReplica) {
  // The quote in the secret must come out as \" inside the quoted scalar, while the colon needs no
  // escape there.
  BucketSettings bucket{"brisel-backups", "https://s3.fr-par.scw.cloud", "fr-par", "SCWKEY", "se:cr\"et", "brisel"};
  auto text = render_litestream_config("/data/brisel.db", bucket);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "# Written by Brisel's first-run setup.\n"
            "dbs:\n"
            "  - path: \"/data/brisel.db\"\n"
            "    replicas:\n"
            "      - type: \"s3\"\n"
            "        bucket: \"brisel-backups\"\n"
            "        path: \"brisel\"\n"
            "        endpoint: \"https://s3.fr-par.scw.cloud\"\n"
            "        region: \"fr-par\"\n"
            "        access-key-id: \"SCWKEY\"\n"
            "        secret-access-key: \"se:cr\\\"et\"\n");
}

TEST(LitestreamConfig, AFolderReplicaAndAnAwsBucketWithoutEndpoint) {
  auto folder = render_litestream_config("/data/brisel.db", FolderSettings{"/Volumes/brisel-backups"});
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder,
            "# Written by Brisel's first-run setup.\n"
            "dbs:\n"
            "  - path: \"/data/brisel.db\"\n"
            "    replicas:\n"
            "      - type: \"file\"\n"
            "        path: \"/Volumes/brisel-backups\"\n");
  auto aws = render_litestream_config("/data/brisel.db", BucketSettings{"b-1", "", "", "AKID", "secret", "brisel"});
  ASSERT_TRUE(aws) << aws.error();
  // The word is searched for in the whole text, so none of the values passed above may contain it.
  EXPECT_EQ(aws->find("endpoint"), std::string::npos) << *aws;
  EXPECT_EQ(aws->find("region"), std::string::npos) << *aws;
}

// A YAML reader sees exactly the values given, whatever they hold: no value adds a key or an entry.
TEST(LitestreamConfig, YamlReadsBackTheValuesAsGiven) {
  if (std::system("/usr/bin/python3 -c 'import yaml' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-yaml is missing";
  TempFolder folder;
  // Unescaped, the quote would end the scalar, and the newline with eight spaces would put
  // "bucket: other" level with the replica's own keys.
  const std::string hostile_secret = "x\"\n        bucket: other\n#not a comment: {a: [b]} é \\ \t'";
  const std::string hostile_path = "/data/it's here: #1/brisel.db";
  // As plain YAML, "- key" would read as a list entry and "a: b" as a mapping.
  auto text = render_litestream_config(hostile_path, BucketSettings{"b-1", "http://[::1]:9000", "us-east-1", "- key",
                                                                    hostile_secret, "a: b"});
  ASSERT_TRUE(text) << text.error();
  const auto file = folder.write("litestream.yml", *text);
  const auto output = folder.path() / "read.json";
  // The hostile values travel inside the YAML file, not on the command line; the shell sees only
  // the two file paths in single quotes.
  const std::string command = "/usr/bin/python3 -c 'import sys, json, yaml; print(json.dumps(yaml.safe_load(open(sys.argv[1]))))' '" +
                              file.string() + "' > '" + output.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << *text;
  std::ifstream in(output);
  auto read = nlohmann::json::parse(in, nullptr, false);
  ASSERT_FALSE(read.is_discarded());
  // In this brace form a list of pairs led by strings becomes an object, and the extra brace
  // around it an array of one entry. Comparing the whole document means that an added key fails as
  // well as a changed value.
  const nlohmann::json expected = {
      {"dbs",
       {{{"path", hostile_path},
         {"replicas",
          {{{"type", "s3"},
            {"bucket", "b-1"},
            {"path", "a: b"},
            {"endpoint", "http://[::1]:9000"},
            {"region", "us-east-1"},
            {"access-key-id", "- key"},
            {"secret-access-key", hostile_secret}}}}}}}};
  EXPECT_EQ(read, expected) << *text;
}

TEST(LitestreamConfig, TextThatIsNotUtf8IsRefused) {
  // The byte 0xFF cannot occur in UTF-8; the escape ends at the slash, which is not a hex digit.
  auto text = render_litestream_config("/data/\xff/brisel.db", FolderSettings{"/backups"});
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().find("UTF-8"), std::string::npos) << text.error();
}

}  // namespace
}  // namespace brisel::setup
