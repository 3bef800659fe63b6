// SPDX-License-Identifier: MIT
// Tests of the markup scan before the parse: the attributes each start tag
// writes, counted by its quoted values, and the length of the internal
// subset, wherever the '>', the quotation marks and the end of the text fall.
#include "InputScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "CaseName.h"

namespace {

using namespace std::string_literals;
using qelxml::kUnbounded;
using qelxml::MarkupScan;
using qelxml::ScanMarkup;

// The scan of a copy of `text` in a buffer of exactly its size, so that a
// read past the end of the text is one past the allocation, which
// AddressSanitizer reports.
MarkupScan Scan(std::string_view text, std::size_t maxAttributes,
                std::size_t maxSubset = kUnbounded) {
  const std::vector<char> exact(text.begin(), text.end());
  return ScanMarkup(std::string_view(exact.data(), exact.size()), maxAttributes, maxSubset);
}

// The most attributes a start tag of `text` writes, as the scan counts them:
// the least bound that the scan lets pass.
std::size_t MostAttributes(std::string_view text) {
  std::size_t bound = 0;
  while (Scan(text, bound).fault == MarkupScan::kTooManyAttributes) ++bound;
  return bound;
}

std::string Repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// ---------------------------------------------------------------------------
// Attributes, case by case

struct CountCase {
  const char* name;
  std::string text;
  std::size_t attributes;  // the most that a start tag writes
  std::size_t offset;      // of the first start tag that writes that many
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class InputScanCountTest : public testing::TestWithParam<CountCase> {};

TEST_P(InputScanCountTest, CountsTheQuotedValuesOfEachStartTag) {
  const CountCase& c = GetParam();
  EXPECT_EQ(MostAttributes(c.text), c.attributes);
  if (c.attributes > 0) {
    const MarkupScan scan = Scan(c.text, c.attributes - 1);
    EXPECT_EQ(scan.fault, MarkupScan::kTooManyAttributes);
    EXPECT_EQ(scan.offset, c.offset);
  }
}

const CountCase kCountCases[] = {
    {"Empty", "", 0, 0},
    {"NoMarkup", "text with > and \" and '", 0, 0},
    {"LessThanAtTheEnd", "text <", 0, 0},
    {"EndsInTheName", "<a", 0, 0},
    {"EndsAfterAnOpeningQuote", "<a b=\"", 1, 0},
    {"EndsInsideAValue", "<a b='' c=\"x>y", 2, 0},
    {"EndsBeforeTheGreaterThan", "<a b='' c=''", 2, 0},
    {"GreaterThanInValues", "<a b=\">\" c='>>'/>", 2, 0},
    {"OtherQuotationMarkInValues", "<a b=\"'\" c='\"\"'/>", 2, 0},
    {"ValuesWithoutSpaces", "<a b=''c=\"\"d=''>", 3, 0},
    {"NulAndHighBytes", "<a\0b=\"\0\xFF\" c='\x80\xC3\xA9'\0>"s, 2, 0},
    {"QuotesAfterTheTagAreText", "<a b=''>' \" '<c/>", 1, 0},
    {"TheMostInALaterTag", "<a b=''><c d='' e=''/><f g=''/>", 2, 8},
    {"EndTagsWriteNone", "<a></a c='>' d=''><b e='' f=''/>", 2, 18},
    {"CommentsInstructionsAndCData",
     "<!-- <a b=''> --><?p <a b='' c=''> ?><![CDATA[<a b=''>]]><d/>", 0, 0},
    {"QuoteInAnInstructionIsText", "<?p \" ?><a b=''/>", 1, 8},
    {"DeclarationOutsideASubsetWritesNone", "<!ELEMENT a '>' ><a b=''/>", 1, 17},
    {"TagsInsideTheSubsetWriteNone",
     "<!DOCTYPE r [<!ENTITY e \"<a b='' c=''>\"><x y='>' z=''>]><r d=''/>", 1, 56},
    {"LongValues", "<a b=\"" + std::string(5000, 'v') + "\" c='" + std::string(5000, 'v') + "'/>",
     2, 0},
    // Each value 16 bytes on from the one before: the same bytes of every
    // 16-byte block hold a quotation mark, 300 times over.
    {"ManyValuesInOneTag", "<a" + Repeated(" nn=\"vvvvvvvvvv\"", 300) + "/>", 300, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, InputScanCountTest, testing::ValuesIn(kCountCases),
                         miravex_test::CaseName());

// ---------------------------------------------------------------------------
// The internal subset, case by case

struct SubsetCase {
  const char* name;
  std::string text;
  std::size_t length;  // bytes between '[' and the ']' that closes the subset
};

void PrintTo(const SubsetCase& c, std::ostream* os) { *os << c.name; }

class InputScanSubsetTest : public testing::TestWithParam<SubsetCase> {};

TEST_P(InputScanSubsetTest, MeasuresTheSubsetAndRefusesOneByteLess) {
  const SubsetCase& c = GetParam();
  const MarkupScan scan = Scan(c.text, kUnbounded);
  EXPECT_EQ(scan.fault, MarkupScan::kClean);
  EXPECT_EQ(scan.subsetLength, c.length);
  EXPECT_EQ(Scan(c.text, kUnbounded, c.length).fault, MarkupScan::kClean);
  const MarkupScan refused = Scan(c.text, kUnbounded, c.length - 1);
  EXPECT_EQ(refused.fault, MarkupScan::kSubsetTooLong);
  EXPECT_EQ(refused.offset, c.text.find("<!DOCTYPE"));
}

const SubsetCase kSubsetCases[] = {
    {"BracketsAndGreaterThanInQuotes",
     "<!DOCTYPE r [<!ENTITY e \"]>\"><!ATTLIST r a CDATA ']>'>]><r/>", 41},
    {"TagLikeMarkup", "<!DOCTYPE r [<x y='>]' z=\"]\">]><r/>", 16},
    {"EndsInsideAQuote", "<!DOCTYPE r [<!ENTITY e \"]>", 14},
    {"EndsInsideADeclaration", "\n<!DOCTYPE r [<!ENTITY e", 10},
};

INSTANTIATE_TEST_SUITE_P(Cases, InputScanSubsetTest, testing::ValuesIn(kSubsetCases),
                         miravex_test::CaseName());

// ---------------------------------------------------------------------------
// Sweeps of where the markup falls: the scan may read blocks of bytes, and a
// '>', a quotation mark or the end of the text can fall anywhere in one.

// The attribute numbered `k`, with a name of `name` bytes and a value of
// `value` bytes, in double quotation marks when `k` is even and single ones
// when odd. A value of a byte or more holds a '>', of two or more also the
// other quotation mark, at positions that move with `k`.
std::string Attribute(int k, std::size_t name, std::size_t value) {
  const char quote = k % 2 == 0 ? '"' : '\'';
  std::string text(value, 'v');
  const auto at = static_cast<std::size_t>(k);
  if (value > 0) text[at % value] = '>';
  if (value > 1) text[(at + 1) % value] = quote == '"' ? '\'' : '"';
  return ' ' + std::string(name, 'n') + '=' + quote + text + quote;
}

std::string Attributes(int count, std::size_t name, std::size_t value) {
  std::string s;
  for (int k = 0; k < count; ++k) s += Attribute(k, name, value);
  return s;
}

constexpr int kLimit = 16;

// A start tag of kLimit attributes passes a bound of kLimit and one of
// kLimit + 1 does not, followed by a tag of one attribute that is counted on
// its own.
void ExpectTheLimitHolds(const std::string& lead, std::size_t name, std::size_t value) {
  SCOPED_TRACE("lead " + std::to_string(lead.size()) + ", names " + std::to_string(name) +
               ", values " + std::to_string(value));
  const std::string after = "<f a='>'/>text";
  const std::string atLimit = lead + "<e" + Attributes(kLimit, name, value) + "/>" + after;
  EXPECT_EQ(Scan(atLimit, kLimit).fault, MarkupScan::kClean);
  const std::string beyond = lead + "<e" + Attributes(kLimit + 1, name, value) + ">" + after;
  const MarkupScan scan = Scan(beyond, kLimit);
  EXPECT_EQ(scan.fault, MarkupScan::kTooManyAttributes);
  EXPECT_EQ(scan.offset, lead.size());
}

TEST(InputScanSweepTest, TheLimitHoldsWhereverTheQuotesFall) {
  for (std::size_t name = 0; name <= 40; ++name) {
    for (std::size_t value = 0; value <= 40; ++value) ExpectTheLimitHolds("", name, value);
  }
}

TEST(InputScanSweepTest, TheLimitHoldsWhereverTheTagStarts) {
  for (std::size_t lead = 0; lead <= 40; ++lead) {
    ExpectTheLimitHolds(std::string(lead, 't'), 1, 5);
    ExpectTheLimitHolds(std::string(lead, 't'), 3, 14);
  }
}

// The values a start tag at the start of `tag` opens, taken byte by byte as
// XML takes them: outside a value a '>' ends the tag and a quotation mark
// opens a value, which the same mark closes.
std::size_t ValuesOpened(std::string_view tag) {
  std::size_t opened = 0;
  char quote = 0;
  for (std::size_t i = 1; i < tag.size(); ++i) {
    const char c = tag[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '>') {
      break;
    } else if (c == '"' || c == '\'') {
      quote = c;
      ++opened;
    }
  }
  return opened;
}

// Every tag whose last 6 bytes are any of a name byte, both quotation marks
// and '>', after enough name bytes to put them anywhere in a block of 16, and
// with or without text after it: counted as taken byte by byte.
TEST(InputScanSweepTest, EveryMixOfMarksCountsAsTakenByteByByte) {
  constexpr char kBytes[] = {'x', '"', '\'', '>'};
  constexpr std::size_t kMarks = 6;
  std::size_t digits[kMarks] = {};
  for (bool more = true; more;) {
    std::string marks;
    for (const std::size_t digit : digits) marks += kBytes[digit];
    for (std::size_t pad = 0; pad <= 20; ++pad) {
      for (const char* after : {"", " text"}) {
        const std::string text = "<e" + std::string(pad, 'x') + marks + after;
        const std::size_t expected = ValuesOpened(text);
        EXPECT_EQ(Scan(text, expected).fault, MarkupScan::kClean) << text;
        if (expected > 0) {
          EXPECT_EQ(Scan(text, expected - 1).fault, MarkupScan::kTooManyAttributes) << text;
        }
      }
    }
    std::size_t k = 0;
    while (k < kMarks && ++digits[k] == std::size(kBytes)) digits[k++] = 0;
    more = k < kMarks;
  }
}

// Cut after each of its bytes, a start tag writes as many attributes as
// values are opened before the cut.
TEST(InputScanSweepTest, ATextCutAnywhereCountsTheValuesOpened) {
  std::string tag = "<e";
  std::vector<std::size_t> opened;  // where each value's quotation mark is
  for (int k = 0; k < 12; ++k) {
    const auto name = static_cast<std::size_t>(k % 5);
    opened.push_back(tag.size() + name + 2);
    tag += Attribute(k, name, static_cast<std::size_t>(k * 3 % 20));
  }
  tag += "/>";
  for (std::size_t cut = 0; cut <= tag.size(); ++cut) {
    std::size_t expected = 0;
    for (const std::size_t at : opened) expected += at < cut ? 1 : 0;
    EXPECT_EQ(MostAttributes(tag.substr(0, cut)), expected) << "cut after " << cut << " bytes";
  }
}

// Cut after each of its bytes, the subset runs to the cut, or to its ']'.
TEST(InputScanSweepTest, ASubsetCutAnywhereRunsToTheCut) {
  const std::string head = "<!DOCTYPE r [";
  const std::string subset =
      "<!ENTITY e \"]>]]>\"><!ATTLIST r a CDATA '>]\"]>' b CDATA \"v\"><!ENTITY f 'v>]'>";
  const std::string text = head + subset + "]><r a=''/>";
  for (std::size_t cut = head.size(); cut <= text.size(); ++cut) {
    const MarkupScan scan = Scan(text.substr(0, cut), kUnbounded);
    EXPECT_EQ(scan.subsetLength, std::min(cut, head.size() + subset.size()) - head.size())
        << "cut after " << cut << " bytes";
  }
}

}  // namespace
