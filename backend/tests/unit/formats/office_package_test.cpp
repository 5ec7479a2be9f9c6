/*
 * Exercises the layer that opens an Office file as a ZIP package, finds its parts through
 * relationships and parses their XML. Archives are built in memory, so each case controls the
 * entry names and sizes. Some limits are enforced on opening and others only when a part is read,
 * and the tests keep these two stages apart. Failures come back as results whose error text is
 * checked.
 */
#include "formats/office_package.hpp"

#include <gtest/gtest.h>

#include <string>

#include "zip_fixture.hpp"

namespace brisel::formats {
namespace {

using testing::make_zip;

// Opens all the elements before closing any, so the argument is the exact nesting depth: 2 gives
// "<a><a></a></a>".
std::string nested(std::size_t depth) {
  std::string xml;
  for (std::size_t i = 0; i < depth; ++i) xml += "<a>";
  for (std::size_t i = 0; i < depth; ++i) xml += "</a>";
  return xml;
}

TEST(OfficePackage, ReadsPartsAndTheirRelationships) {
  std::string zip = make_zip({
      {"_rels/.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
       R"(</Relationships>)"},
      {"word/document.xml", "<w:document xmlns:w=\"x\"><w:body/></w:document>"},
      {"word/_rels/document.xml.rels",
       R"(<Relationships><Relationship Id="rId5" Target="media/image1.png"/>)"
       R"(<Relationship Id="rId6" Target="https://example.com" TargetMode="External"/>)"
       R"(<Relationship Id="rId7" Target="../../../etc/passwd"/></Relationships>)"},
      {"word/media/image1.png", "PNG"},
  });
  auto package = OfficePackage::open(zip);
  ASSERT_TRUE(package) << package.error();
  // The argument is only the tail of the relationship's Type address. The part name comes from the
  // matching Target, not from a fixed path.
  auto main = package->main_part("/officeDocument");
  ASSERT_TRUE(main) << main.error();
  EXPECT_EQ(*main, "word/document.xml");
  auto doc = package->read_xml(*main);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(local_name((*doc)->document_element()), "document");

  auto rels = package->relationships("word/document.xml");
  ASSERT_TRUE(rels) << rels.error();
  // The link is external, the climb leaves the package: only the picture remains.
  EXPECT_EQ(*rels, (std::map<std::string, std::string>{{"rId5", "word/media/image1.png"}}));
  EXPECT_EQ(*package->read("word/media/image1.png"), "PNG");
  // Asking for an absent part yields a failed result, not an empty string.
  EXPECT_FALSE(package->read("word/missing.xml"));
}

TEST(OfficePackage, RefusesHostileArchives) {
  // 3 MiB of one repeated byte deflates to almost nothing. The same content serves two cases:
  // under the default limits it trips the compression check, and with a 1 MiB part limit it must
  // be reported as too large instead.
  const std::string zeros(std::size_t{3} << 20, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    const char* part;  // read after opening; null when opening must fail
    PackageLimits limits;
    const char* error_has;
  };
  PackageLimits small_parts;
  small_parts.max_part_bytes = std::size_t{1} << 20;
  PackageLimits few_entries;
  // The matching case holds three entries, the smallest count above this limit.
  few_entries.max_entries = 2;
  Case cases[] = {
      {"not a ZIP archive", "PK but not really", nullptr, {}, "not a valid Office document"},
      {"an entry climbing out", make_zip({{"word/../../evil.xml", "x"}}), nullptr, {}, "outside its folder"},
      {"an absolute entry", make_zip({{"/etc/evil.xml", "x"}}), nullptr, {}, "outside its folder"},
      {"too many entries", make_zip({{"a", "1"}, {"b", "2"}, {"c", "3"}}), nullptr, few_entries, "more than 2 entries"},
      {"a ZIP bomb", make_zip({{"word/document.xml", zeros}}), "word/document.xml", {}, "compressed beyond reason"},
      {"a part over the size limit", make_zip({{"big.xml", zeros}}), "big.xml", small_parts, "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto package = OfficePackage::open(c.bytes, c.limits);
    // Entry names and the entry count are judged on opening, so those cases have no part to read.
    // The size cases must open normally and fail only when the part is read.
    if (c.part == nullptr) {
      ASSERT_FALSE(package);
      EXPECT_NE(package.error().find(c.error_has), std::string::npos) << package.error();
      continue;
    }
    ASSERT_TRUE(package) << package.error();
    auto part = package->read(c.part);
    ASSERT_FALSE(part);
    EXPECT_NE(part.error().find(c.error_has), std::string::npos) << part.error();
  }
}

TEST(OfficePackage, StopsAtTheTotalOfEveryPartRead) {
  // Each part is 614,400 bytes, below the total limit of 1,048,576, but the two together make
  // 1,228,800. The first read therefore succeeds and the second fails, which shows that the
  // package adds up sizes across reads.
  const std::string part(600 * 1024, 'x');
  PackageLimits limits;
  limits.max_total_bytes = std::size_t{1} << 20;
  auto package = OfficePackage::open(make_zip({{"a.xml", part}, {"b.xml", part}}), limits);
  ASSERT_TRUE(package) << package.error();
  EXPECT_TRUE(package->read("a.xml"));
  auto second = package->read("b.xml");
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("too large once uncompressed"), std::string::npos) << second.error();
}

TEST(PackageXml, NeitherExpandsEntitiesNorAcceptsEndlessNesting) {
  auto laughs = parse_package_xml(
      R"(<!DOCTYPE x [<!ENTITY a "laugh"><!ENTITY b "&a;&a;&a;&a;">]><x>&b;</x>)", "laughs.xml");
  // Refusing the document and keeping the reference unexpanded are both acceptable. Only the
  // expanded word in the text is a failure.
  if (laughs) {
    EXPECT_EQ(std::string((*laughs)->document_element().text().get()).find("laugh"), std::string::npos);
  }

  auto external = parse_package_xml(R"(<!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/hostname">]><x>&e;</x>)", "ext.xml");
  // A host name file normally ends with a newline, so a newline in the text would mean that the
  // external file had been read.
  if (external) {
    EXPECT_EQ(std::string((*external)->document_element().text().get()).find("\n"), std::string::npos);
  }

  EXPECT_TRUE(parse_package_xml(nested(200), "ok.xml"));
  // 200 levels pass under the limit of 256. The very deep input must end in an error result, as a
  // parser or a tree walk that recursed once per level could exhaust the stack.
  auto deep = parse_package_xml(nested(100'000), "deep.xml");
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().find("nested more than 256 levels"), std::string::npos) << deep.error();

  auto broken = parse_package_xml("<a><b></a>", "broken.xml");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("\"broken.xml\" is not well-formed XML"), std::string::npos) << broken.error();
}

TEST(PartNames, ResolveAgainstThePartsFolder) {
  struct Case {
    const char* base;
    const char* target;
    const char* expected;
  } cases[] = {
      {"word/document.xml", "media/image1.png", "word/media/image1.png"},
      {"ppt/slides/slide1.xml", "../media/image2.jpeg", "ppt/media/image2.jpeg"},
      {"xl/workbook.xml", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"word/document.xml", "./footnotes.xml", "word/footnotes.xml"},
      {"", "word/document.xml", "word/document.xml"},
      {"word/document.xml", "../../x.xml", ""},
  };
  // The base is a part, so its last segment is dropped first. From "word/document.xml", one ".."
  // reaches the package root and a second would leave it, which gives an empty name. A leading
  // slash starts again from the root.
  for (const Case& c : cases) EXPECT_EQ(resolve_part_name(c.base, c.target), c.expected) << c.base << " + " << c.target;
}

}  // namespace
}  // namespace brisel::formats
