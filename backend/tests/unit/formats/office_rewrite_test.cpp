/*
 * Checks the in-place edits made to the XML of a single Office part: replacing names with
 * pseudonyms, accepting tracked changes and clearing authors. Each test parses a small fragment,
 * applies one edit to the tree, then compares either the run texts or the whole serialised XML.
 * The edit functions also return whether they changed anything, and the tests check that result.
 * Names often straddle several runs, so much of the data is about where the replacement lands and
 * what the emptied runs keep.
 */
#include "formats/office_rewrite.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/office_changes.hpp"
#include "formats/office_properties.hpp"
#include "token_rule.hpp"

namespace brisel::formats {
namespace {

constexpr const char* kWordOpen = R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><w:body>)";
constexpr const char* kWordClose = "</w:body></w:document>";

using testing::ascii_token;

// The pairs overlap on purpose: "Jean Dupont" also contains "Jean" and "Dupont". The expected
// results rely on the longer match winning, so the full name becomes PERSONNE_1 and not PERSONNE_2
// followed by PERSONNE_3.
text::TokenReplacer names() {
  return text::TokenReplacer({{"Jean Dupont", "PERSONNE_1"}, {"Jean", "PERSONNE_2"}, {"Dupont", "PERSONNE_3"},
                              {"jean@x.fr", "EMAIL_1"}},
                             ascii_token);
}

pugi::xml_document parse(const std::string& xml) {
  pugi::xml_document doc;
  // By default pugixml drops text made only of whitespace. The extra flag keeps it when it is an
  // element's sole content, so a run holding just a blank survives parsing.
  EXPECT_TRUE(doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single)) << xml;
  return doc;
}

std::string saved(const pugi::xml_document& doc) {
  std::ostringstream out;
  // Raw output adds no indentation or line breaks, and the declaration is left out, so the result
  // can be compared with a literal character by character.
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

// The text of every w:t / a:t / t in document order, with its run's bold mark as "*…*".
std::vector<std::string> run_texts(const pugi::xml_document& doc) {
  std::vector<std::string> out;
  // Matching on the local name finds the text elements of Word, drawings and spreadsheets alike,
  // whatever their prefix.
  for (const auto& found : doc.select_nodes("//*[local-name()='t']")) {
    pugi::xml_node t = found.node();
    // Only Word's run properties are looked at, so text in a drawing or a spreadsheet is never
    // marked as bold.
    const bool bold = t.parent().child("w:rPr").child("w:b");
    out.push_back(bold ? "*" + std::string(t.text().get()) + "*" : t.text().get());
  }
  return out;
}

TEST(OfficeRewrite, ReplacesNamesSplitOverRunsKeepingTheStartingRunsFormatting) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> expected;
  };
  // The tag is left without its closing bracket, so each case supplies that itself before the
  // text.
  const std::string b = "<w:r><w:rPr><w:b/></w:rPr><w:t";  // a bold run's text element, opened
  // Runs of a paragraph are matched as one string, and the replacement goes into the run where the
  // match starts. "M. Je", "an Du" and "pont" read as "M. Jean Dupont": the first run becomes "M.
  // PERSONNE_1" and the other two stay in place, empty. The emptied bold run therefore shows as
  // "**". A text box inside a run is matched separately, so "Jean" and "Dupont" do not join across
  // its border.
  const Case cases[] = {
      {"inside one run", "<w:p><w:r><w:t>Vu Jean Dupont ici</w:t></w:r></w:p>", {"Vu PERSONNE_1 ici"}},
      {"over two runs, the first bold", "<w:p>" + b + ">Jean</w:t></w:r><w:r><w:t xml:space=\"preserve\"> Dupont et</w:t></w:r></w:p>",
       {"*PERSONNE_1*", " et"}},
      {"over three runs", "<w:p><w:r><w:t>M. Je</w:t></w:r>" + b + ">an Du</w:t></w:r><w:r><w:t>pont</w:t></w:r></w:p>",
       {"M. PERSONNE_1", "**", ""}},
      {"at both ends of the paragraph", "<w:p><w:r><w:t>Jean</w:t></w:r><w:r><w:t xml:space=\"preserve\"> et </w:t></w:r><w:r><w:t>Dupont</w:t></w:r></w:p>",
       {"PERSONNE_2", " et ", "PERSONNE_3"}},
      {"two matches in one paragraph", "<w:p><w:r><w:t>Jean Dupont a écrit à jean@x.fr</w:t></w:r></w:p>",
       {"PERSONNE_1 a écrit à EMAIL_1"}},
      {"inside a hyperlink", "<w:p><w:r><w:t xml:space=\"preserve\">Écrire à </w:t></w:r><w:hyperlink><w:r><w:t>jean@</w:t></w:r><w:r><w:t>x.fr</w:t></w:r></w:hyperlink></w:p>",
       {"Écrire à ", "EMAIL_1", ""}},
      {"into an insertion", "<w:p><w:r><w:t>Jean</w:t></w:r><w:ins><w:r><w:t xml:space=\"preserve\"> Dupont</w:t></w:r></w:ins></w:p>",
       {"PERSONNE_1", ""}},
      {"whole tokens only", "<w:p><w:r><w:t>Jeanne Dupontel, Jean-Marc</w:t></w:r></w:p>", {"Jeanne Dupontel, PERSONNE_2-Marc"}},
      {"a text box is a paragraph of its own",
       "<w:p><w:r><w:t>Jean</w:t></w:r><w:r><w:txbxContent><w:p><w:r><w:t>Dupont</w:t></w:r></w:p></w:txbxContent></w:r></w:p>",
       {"PERSONNE_2", "PERSONNE_3"}},
      {"drawing text", "<w:p><w:r><a:p><a:r><a:t>Jean </a:t></a:r><a:r><a:t>Dupont</a:t></a:r></a:p></w:r></w:p>",
       {"PERSONNE_1", ""}},
  };
  const auto replacer = names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = parse(kWordOpen + c.body + kWordClose);
    EXPECT_TRUE(replace_in_part(doc, replacer));
    EXPECT_EQ(run_texts(doc), c.expected);
  }
}

TEST(OfficeRewrite, PreservesBlanksOfWordTextsOnly) {
  const auto replacer = names();
  auto doc = parse(std::string(kWordOpen) +
                   "<w:p><w:r><w:t>a Jean</w:t></w:r><w:r><w:t>Dupont b</w:t></w:r></w:p>"
                   "<w:p><w:r><a:p><a:r><a:t>a Jean</a:t></a:r><a:r><a:t>Dupont b</a:t></a:r></a:p></w:r></w:p>" +
                   kWordClose);
  // The two runs meet without a blank, so the joined text is "a JeanDupont b" and needs a pair of
  // its own. The first run becomes "a X" and the second keeps " b", whose leading blank is what
  // this test is about.
  ASSERT_TRUE(replace_in_part(doc, text::TokenReplacer({{"JeanDupont", "X"}}, ascii_token)));
  const std::string xml = saved(doc);
  // Word may discard outer blanks unless the element says to preserve them. The drawing text
  // element has no such attribute, so it must stay bare, and "a X" needs none because it neither
  // starts nor ends with a blank.
  EXPECT_NE(xml.find(R"(<w:t xml:space="preserve"> b</w:t>)"), std::string::npos) << xml;
  EXPECT_NE(xml.find(R"(<a:t> b</a:t>)"), std::string::npos) << xml;
  EXPECT_NE(xml.find(R"(<w:t>a X</w:t>)"), std::string::npos) << xml;
}

TEST(OfficeRewrite, ReplacesTextOutsideParagraphsAndShownAttributes) {
  const auto replacer = names();
  struct Case {
    const char* name;
    std::string xml;
    std::string expected;
  };
  // Values that act as identifiers stay as they are, such as "cx" and "r:id". Field code runs are
  // joined with each other but not with the shown text. In the header, formatting codes touch the
  // names directly, as in "&12Jean", and must survive. Cell B1 becomes a string cell because TEL_1
  // is no longer a number, whereas C1 holds an index into the shared strings, where a replacement
  // would break the lookup.
  const Case cases[] = {
      {"field code", std::string(kWordOpen) + R"(<w:p><w:r><w:instrText> HYPERLINK "mailto:jean@x.fr" </w:instrText></w:r></w:p>)" + kWordClose,
       std::string(kWordOpen) + R"(<w:p><w:r><w:instrText xml:space="preserve"> HYPERLINK "mailto:EMAIL_1" </w:instrText></w:r></w:p>)" + kWordClose},
      {"field code split over runs, apart from the shown text",
       std::string(kWordOpen) + R"(<w:p><w:r><w:instrText> HYPERLINK "mailto:jean@</w:instrText></w:r><w:r><w:instrText>x.fr" </w:instrText></w:r><w:r><w:t>x.fr Jean</w:t></w:r></w:p>)" + kWordClose,
       std::string(kWordOpen) + R"(<w:p><w:r><w:instrText xml:space="preserve"> HYPERLINK "mailto:EMAIL_1</w:instrText></w:r><w:r><w:instrText xml:space="preserve">" </w:instrText></w:r><w:r><w:t>x.fr PERSONNE_2</w:t></w:r></w:p>)" + kWordClose},
      {"alternative text", R"(<pic name="Photo de Jean" descr="Jean Dupont" cx="Jean"/>)",
       R"(<pic name="Photo de PERSONNE_2" descr="PERSONNE_1" cx="Jean"/>)"},
      {"simple field and pivot cache", R"(<x><fldSimple instr=" HYPERLINK &quot;mailto:jean@x.fr&quot; "/><s v="Jean"/><n v="0612"/></x>)",
       R"(<x><fldSimple instr=" HYPERLINK &quot;mailto:EMAIL_1&quot; "/><s v="PERSONNE_2"/><n v="0612"/></x>)"},
      {"sheet name and header", R"(<x><sheet name="Dupont" r:id="Jean"/><oddHeader>&amp;LJean Dupont&amp;R&amp;"Arial,Gras"&amp;12Jean&amp;KFF0000Dupont</oddHeader></x>)",
       R"(<x><sheet name="PERSONNE_3" r:id="Jean"/><oddHeader>&amp;LPERSONNE_1&amp;R&amp;"Arial,Gras"&amp;12PERSONNE_2&amp;KFF0000PERSONNE_3</oddHeader></x>)"},
      {"formula result and number cells", R"(<row><c r="A1" t="str"><f>"Jean"</f><v>Jean</v></c><c r="B1"><v>0612</v></c><c r="C1" t="s"><v>0612</v></c></row>)",
       R"(<row><c r="A1" t="str"><f>"PERSONNE_2"</f><v>PERSONNE_2</v></c><c r="B1" t="str"><v>TEL_1</v></c><c r="C1" t="s"><v>0612</v></c></row>)"},
      {"shared rich text", R"(<sst><si><r><t>Je</t></r><r><t>an</t></r></si><si><t>Dupont</t></si></sst>)",
       R"(<sst><si><r><t>PERSONNE_2</t></r><r><t></t></r></si><si><t>PERSONNE_3</t></si></sst>)"},
  };
  // The number is added so that the cases can show where digits are replaced and where they must
  // be left alone. With the plain set of names those expectations would prove nothing.
  const text::TokenReplacer with_phone(
      {{"Jean Dupont", "PERSONNE_1"}, {"Jean", "PERSONNE_2"}, {"Dupont", "PERSONNE_3"}, {"jean@x.fr", "EMAIL_1"}, {"0612", "TEL_1"}},
      ascii_token);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = parse(c.xml);
    EXPECT_TRUE(replace_in_part(doc, with_phone));
    EXPECT_EQ(saved(doc), c.expected);
  }
}

TEST(OfficeRewrite, ExternalLinkTargetsAreReplacedInternalOnesKept) {
  auto doc = parse(R"(<Relationships><Relationship Id="r1" Target="mailto:jean@x.fr" TargetMode="External"/><Relationship Id="r2" Target="jean@x.fr"/></Relationships>)");
  // An internal target names another part of the package, so changing it would break the link even
  // when it looks like a known address.
  EXPECT_TRUE(replace_in_relationships(doc, names()));
  EXPECT_EQ(saved(doc), R"(<Relationships><Relationship Id="r1" Target="mailto:EMAIL_1" TargetMode="External"/><Relationship Id="r2" Target="jean@x.fr"/></Relationships>)");
}

TEST(OfficeRewrite, AcceptsTrackedChanges) {
  auto doc = parse(std::string(kWordOpen) +
                   R"(<w:p><w:pPr><w:pPrChange w:author="Jean"><w:pPr/></w:pPrChange></w:pPr><w:r><w:t>A</w:t></w:r>)"
                   R"(<w:del w:author="Jean"><w:r><w:delText>Dupont</w:delText></w:r></w:del>)"
                   R"(<w:ins w:author="Jean"><w:r><w:rPr><w:b/><w:rPrChange w:author="Jean"><w:rPr/></w:rPrChange></w:rPr><w:t>B</w:t></w:r></w:ins>)"
                   R"(<w:moveFromRangeStart w:id="1"/><w:moveFrom><w:r><w:t>C</w:t></w:r></w:moveFrom><w:moveFromRangeEnd w:id="1"/>)"
                   R"(<w:moveTo><w:r><w:t>D</w:t></w:r></w:moveTo></w:p>)" +
                   kWordClose);
  // Deleted and moved-away runs go with their content, inserted and moved-in runs lose only their
  // wrapper, and the records of earlier formatting disappear. A, B and D remain, and the author
  // names vanish along with the markup that carried them.
  EXPECT_TRUE(accept_tracked_changes(doc));
  EXPECT_EQ(saved(doc), std::string(kWordOpen) +
                            R"(<w:p><w:pPr/><w:r><w:t>A</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>B</w:t></w:r>)"
                            R"(<w:r><w:t>D</w:t></w:r></w:p>)" +
                            kWordClose);
  // A drawing element may share the local name "del" without being a tracked change. The false
  // result shows that the namespace counts, not just the name.
  auto drawing = parse(R"(<a:p xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:del/></a:p>)");
  EXPECT_FALSE(accept_tracked_changes(drawing));
}

TEST(OfficeRewrite, AuthorsBecomeTheirPseudonymOrNothing) {
  auto doc = parse(
      R"(<cp:coreProperties><dc:creator>Jean Dupont</dc:creator><cp:lastModifiedBy>Cabinet Martin</cp:lastModifiedBy><dc:title>Jean</dc:title></cp:coreProperties>)");
  const auto replacer = names();
  // A known author gets the pseudonym. An unknown one, here "Cabinet Martin", is emptied because
  // no replacement exists for it. The title is not an author field and stays, even though it holds
  // a known name.
  EXPECT_TRUE(replace_authors(doc, replacer));
  EXPECT_EQ(saved(doc),
            R"(<cp:coreProperties><dc:creator>PERSONNE_1</dc:creator><cp:lastModifiedBy/><dc:title>Jean</dc:title></cp:coreProperties>)");
  auto comments = parse(
      R"(<w:comments><w:comment w:author=" Jean " w:initials="JD"/><w15:person w15:author="Marie"><w15:presenceInfo w15:userId="jean@x.fr"/></w15:person>)"
      R"(<p:cmAuthor name="Dupont" initials="D"/><comments><authors><author>Jean</author></authors></comments></w:comments>)");
  // Blanks around the author do not prevent the match and are dropped. Initials are emptied even
  // for a known person, since they have no pseudonym of their own.
  EXPECT_TRUE(replace_authors(comments, replacer));
  EXPECT_EQ(saved(comments),
            R"(<w:comments><w:comment w:author="PERSONNE_2" w:initials=""/><w15:person w15:author=""><w15:presenceInfo w15:userId="EMAIL_1"/></w15:person>)"
            R"(<p:cmAuthor name="PERSONNE_3" initials=""/><comments><authors><author>PERSONNE_2</author></authors></comments></w:comments>)");
}

}  // namespace
}  // namespace brisel::formats
