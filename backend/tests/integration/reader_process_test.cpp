// Documents read by the real brisel-server in a child process: the same result as reading in
// process, and a reader that crashes, spins, hangs or eats memory costs one document, never the
// test program, and leaves no zombie behind.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "formats/document_format.hpp"
#include "pipeline/picture_processing.hpp"
#include "pipeline/reader_child.hpp"
#include "pipeline/reader_process.hpp"

namespace brisel::pipeline {
namespace {

std::filesystem::path office_fixtures() {
  return std::filesystem::path(BRISEL_SERVER_TEST_DATA).parent_path().parent_path() / "unit" / "data" / "office";
}

std::string read_fixture(const std::string& name) {
  std::ifstream in(office_fixtures() / name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

ReaderLimits server_limits() {
  ReaderLimits limits;
  limits.program = BRISEL_SERVER_BIN;
  return limits;
}

// A zombie would be reaped here; a live child of another test would not count.
void expect_no_zombie() {
  int status = 0;
  EXPECT_LE(::waitpid(-1, &status, WNOHANG), 0) << "a reader process was left unreaped";
}

TEST(ReaderProcess, GivesWhatReadingInProcessGives) {
  std::string docx = read_fixture("docx-body.docx");
  struct Case {
    std::string filename;
    std::string bytes;
  };
  const Case cases[] = {
      {"contrat.docx", docx},
      {"Notes.DOCX", read_fixture("docx-notes.docx")},
      {"tableau.xlsx", read_fixture("xlsx-pictures-1904.xlsx")},
      {"deck.pptx", read_fixture("pptx-deck.pptx")},
      {"lettre.pdf", read_fixture("pdf-text.pdf")},
      {"scan.pdf", read_fixture("pdf-scan.pdf")},
      {"chiffré.pdf", read_fixture("pdf-encrypted.pdf")},
      {"photo.png", read_fixture("picture-words.png")},
      // Errors come back as the reader gave them.
      {"coupé.docx", docx.substr(0, docx.size() / 2)},
      {"texte.docx", "plain text, no archive"},
      {"vide.pdf", ""},
  };
  bool some_pictures = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filename);
    auto in_process = formats::to_markdown(c.filename, c.bytes);
    auto in_child = read_in_child(c.filename, c.bytes, server_limits());
    ASSERT_EQ(in_child.ok(), in_process.ok()) << (in_child ? in_process.error() : in_child.error());
    if (!in_process) {
      EXPECT_EQ(in_child.error(), in_process.error());
      continue;
    }
    EXPECT_EQ(in_child->markdown, in_process->markdown);
    EXPECT_EQ(in_child->encoding, in_process->encoding);
    ASSERT_EQ(in_child->pictures.size(), in_process->pictures.size());
    for (std::size_t i = 0; i < in_process->pictures.size(); ++i) {
      const auto& got = in_child->pictures[i];
      const auto& want = in_process->pictures[i];
      EXPECT_EQ(got.id, want.id);
      EXPECT_EQ(got.media_type, want.media_type);
      EXPECT_EQ(got.is_page_flip, want.is_page_flip);
      EXPECT_EQ(got.source_part, want.source_part);
      EXPECT_TRUE(got.bytes == want.bytes) << "picture " << want.id << " differs";
      some_pictures = true;
    }
  }
  EXPECT_TRUE(some_pictures) << "no fixture carried a picture through the answer";
  expect_no_zombie();
}

TEST(ReaderProcess, AFaultyReaderCostsOneDocument) {
  struct Case {
    std::string fault;  // the child's test hook, or empty
    std::string program;
    unsigned memory_mb, cpu_seconds, grace_seconds;
    std::string expected;
  };
  const std::string server = BRISEL_SERVER_BIN;
  const Case cases[] = {
      {"segv", server, 2048, 120, 30, "the document could not be read: the reader stopped (signal 11)"},
      // Spinning meets the CPU limit; sleeping meets the wall-clock limit (CPU limit + grace).
      {"loop", server, 2048, 1, 60, "the document could not be read in time (over 1 s)"},
      {"hang", server, 2048, 1, 2, "the document could not be read in time (over 3 s)"},
      {"alloc", server, 512, 120, 30, "the document needs more memory than allowed to read"},
      // Programs that are no reader.
      {"", "/bin/true", 2048, 120, 30, "the document could not be read: the reader's answer is damaged"},
      {"", "/bin/false", 2048, 120, 30, "the document could not be read: the reader stopped (status 1)"},
      {"", "/nonexistent/brisel-server", 2048, 120, 30, "the document could not be read: the reader could not start"},
  };
  std::string docx = read_fixture("docx-body.docx");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault + " " + c.program);
    if (c.fault == "alloc" && !kReaderLimitsAddressSpace) continue;  // no limit under AddressSanitizer
    ReaderLimits limits;
    limits.program = c.program;
    limits.memory_mb = c.memory_mb;
    limits.cpu_seconds = c.cpu_seconds;
    limits.grace_seconds = c.grace_seconds;
    if (!c.fault.empty()) limits.environment = {"BRISEL_READER_TEST_CRASH=" + c.fault};
    auto started = std::chrono::steady_clock::now();
    auto read = read_in_child("contrat.docx", docx, limits);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.expected);
    EXPECT_LT(seconds, c.cpu_seconds + c.grace_seconds + 30.0) << "the wait was not bounded";
    expect_no_zombie();
  }
  // The program that survived all that still reads.
  EXPECT_TRUE(read_in_child("contrat.docx", docx, server_limits()));
}

TEST(ReaderProcess, TheChildGetsItsLimitsAndNothingElseOfTheParent) {
  // A descriptor and a variable of the parent that a child must not see.
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  ::setenv("BRISEL_TEST_SECRET", "do-not-pass", 1);
  ReaderLimits limits = server_limits();
  limits.memory_mb = 768;
  limits.cpu_seconds = 7;
  limits.environment = {"BRISEL_READER_TEST_CRASH=inherited"};
  auto read = read_in_child("a.docx", "", limits);
  ::close(stray);
  ::unsetenv("BRISEL_TEST_SECRET");
  ASSERT_FALSE(read);

  std::string names = "BRISEL_READER_TEST_CRASH LANG";
  if (std::getenv("OMP_THREAD_LIMIT")) names += " OMP_THREAD_LIMIT";
  if (std::getenv("TESSDATA_PREFIX")) names += " TESSDATA_PREFIX";
  std::string memory = kReaderLimitsAddressSpace ? "768" : "unlimited";
  EXPECT_EQ(read.error(), "descriptors: []; environment: [" + names + "]; memory: " + memory +
                              " MiB; cpu: 7 s; file size: 0; core: 0");
}

// The pictures are read by OCR in the child too, so that a picture crafted against Leptonica or
// Tesseract costs the child alone: their words come back with them, as reading them here gives them.
TEST(ReaderProcess, ThePicturesWordsComeBackFromTheChild) {
  for (const auto& [filename, fixture] : {std::pair{"photo.png", "picture-words.png"}, {"bail.pdf", "pdf-unflip.pdf"}}) {
    SCOPED_TRACE(filename);
    auto in_child = read_in_child(filename, read_fixture(fixture), server_limits());
    ASSERT_TRUE(in_child) << in_child.error();
    ASSERT_TRUE(in_child->words && *in_child->words);
    auto here = read_picture_words(in_child->pictures);
    ASSERT_TRUE(here) << here.error();
    ASSERT_EQ((*in_child->words)->size(), 1u);
    ASSERT_EQ(here->size(), 1u);
    const auto& got = (*in_child->words)->front();
    const auto& want = here->front();
    ASSERT_EQ(got.size(), want.size());
    EXPECT_GE(got.size(), 4u);
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].text, want[i].text);
      EXPECT_EQ(std::make_tuple(got[i].box.x, got[i].box.y, got[i].box.w, got[i].box.h, got[i].line, got[i].paragraph),
                std::make_tuple(want[i].box.x, want[i].box.y, want[i].box.w, want[i].box.h, want[i].line, want[i].paragraph))
          << want[i].text;
    }
    EXPECT_EQ(got.front().text, "Jean");
  }
  // A picture whose header reads but whose words cannot be read: the document comes back with the
  // reason, the one reading it here gives.
  const std::string png = read_fixture("picture-words.png");
  const std::string cut = png.substr(0, png.size() / 2);
  auto here = pictures::read_words(cut);
  ASSERT_FALSE(here);
  auto in_child = read_in_child("coupée.png", cut, server_limits());
  ASSERT_TRUE(in_child) << in_child.error();
  ASSERT_TRUE(in_child->words && !*in_child->words);
  EXPECT_EQ(in_child->words->error(), here.error());
  expect_no_zombie();
}

TEST(ReaderProcess, NamesNoFormatRefusedWithoutAChild) {
  // Only a known format's name reaches the child's command line; anything else is refused by name.
  ReaderLimits limits = server_limits();
  limits.program = "/nonexistent/brisel-server";
  for (const char* name : {"notes.exe", "rapport.do cx", "sans-extension", "a.docx/../../x"}) {
    auto read = read_in_child(name, "bytes", limits);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error(), formats::to_markdown(name, "bytes").error()) << name;
  }
}

}  // namespace
}  // namespace brisel::pipeline
