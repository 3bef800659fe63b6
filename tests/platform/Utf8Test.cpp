// SPDX-License-Identifier: MIT
// Tests of the text module: the UTF-8 check, and lines and columns counted in
// code points.
#include "Utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "CaseName.h"

namespace {

struct InvalidCase {
  const char* name;
  std::string text;
  std::size_t offset;  // of the first byte that starts no well-formed sequence
};

void PrintTo(const InvalidCase& c, std::ostream* os) { *os << c.name; }

class FindInvalidUtf8Test : public testing::TestWithParam<InvalidCase> {};

TEST_P(FindInvalidUtf8Test, FindsTheFirstBadSequence) {
  EXPECT_EQ(qeltext::FindInvalidUtf8(GetParam().text), GetParam().offset);
}

const InvalidCase kInvalidCases[] = {
    {"OverlongTwoBytes", "a\xC0\xBC", 1},
    {"OverlongTwoBytesC1", "\xC1\xBF", 0},
    {"OverlongThreeBytes", "ab\xE0\x80\xBC", 2},
    {"OverlongThreeBytesJustBelowU0800", "\xE0\x9F\xBF", 0},
    {"OverlongFourBytes", "\xF0\x80\x80\xBC", 0},
    {"OverlongFourBytesJustBelowU10000", "\xF0\x8F\xBF\xBF", 0},
    {"HighSurrogate", "x\xED\xA0\x80", 1},
    {"LowSurrogate", "\xED\xBF\xBF", 0},
    {"AboveU10FFFF", "\xF4\x90\x80\x80", 0},
    {"LeadByteF5", "\xF5\x80\x80\x80", 0},
    {"LeadByteFF", "\xFF", 0},
    {"TruncatedTwoBytes", "\xC3", 0},
    {"TruncatedThreeBytes", "\xE2\x82", 0},
    {"TruncatedFourBytes", "ok\xF0\x9F\x98", 2},
    {"TruncatedBeforeAnAsciiByte", "\xE2\x82x", 0},
    {"StrayContinuationByte", "\x80", 0},
    {"StrayContinuationAfterAWholeCharacter", "\xC3\xA9\xA9", 2},
    {"Latin1", "caf\xE9", 3},
    // Past the 32-byte ASCII stride, and just after it.
    {"AfterALongAsciiRun", std::string(40, 'a') + "\xC0\xBC", 40},
    {"AtTheStrideEdge", std::string(32, 'a') + "\x80", 32},
};

INSTANTIATE_TEST_SUITE_P(Cases, FindInvalidUtf8Test, testing::ValuesIn(kInvalidCases),
                         miravex_test::CaseName());

TEST(FindInvalidUtf8Test, EveryEdgeOfTheCodeSpaceIsValid) {
  // U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+FFFD, U+10000, U+10FFFF, and
  // the empty text.
  EXPECT_EQ(qeltext::FindInvalidUtf8(""), qeltext::npos);
  EXPECT_EQ(qeltext::FindInvalidUtf8(
                "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80"
                "\xF4\x8F\xBF\xBF" +
                std::string(64, 'z')),
            qeltext::npos);
}

// Each sequence after every number of ASCII bytes from 0 to 80, and with
// ASCII after it, so that it lies at every place in the check's strides.
TEST(FindInvalidUtf8Test, ASequenceIsJudgedTheSameWhereverItLies) {
  const struct {
    const char* sequence;
    bool valid;
  } cases[] = {
      {"\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC3\xA9\xE2\x82\xAC", true},
      {"\xC0\xBC", false},
      {"\xED\xA0\x80", false},
      {"\x80", false},
      {"\xE2\x82", false},
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    for (std::size_t before = 0; before <= 80; ++before) {
      const std::string text = std::string(before, 'a') + c.sequence + std::string(40, 'b');
      SCOPED_TRACE(testing::Message() << before << " ASCII bytes before the sequence");
      EXPECT_EQ(qeltext::FindInvalidUtf8(text), c.valid ? qeltext::npos : before);
      // The same at the very end of the text.
      EXPECT_EQ(qeltext::FindInvalidUtf8(std::string(before, 'a') + c.sequence),
                c.valid ? qeltext::npos : before);
    }
  }
}

struct PositionCase {
  const char* name;
  std::string text;
  std::size_t offset;
  int line;
  int column;
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class PositionOfTest : public testing::TestWithParam<PositionCase> {};

TEST_P(PositionOfTest, CountsLinesAndCodePoints) {
  const PositionCase& c = GetParam();
  const qeltext::Position at = qeltext::PositionOf(c.text, c.offset);
  EXPECT_EQ(at.line, c.line);
  EXPECT_EQ(at.column, c.column);
}

const PositionCase kPositionCases[] = {
    {"Start", "abc", 0, 1, 1},
    {"Ascii", "abc", 2, 1, 3},
    {"EndOfText", "abc", 3, 1, 4},
    {"BeyondTheEndIsTheEnd", "abc", 99, 1, 4},
    {"EmptyText", "", 0, 1, 1},
    // U+00E9: two bytes, one column.
    {"AfterTwoByteCharacter", "\xC3\xA9x", 2, 1, 2},
    // U+65E5 U+672C (CJK): three bytes each, one column each.
    {"AfterCjk", "\xE6\x97\xA5\xE6\x9C\xAC!", 6, 1, 3},
    // e and U+0301 (a combining acute accent): two code points, two columns.
    {"AfterCombiningMark", "e\xCC\x81x", 3, 1, 3},
    // U+1F600: four bytes, one column.
    {"AfterEmoji", "\xF0\x9F\x98\x80x", 4, 1, 2},
    // A family emoji joined by U+200D: three code points, three columns.
    {"AfterJoinedEmoji", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7z", 11, 1, 4},
    {"AfterLineFeed", "ab\ncd", 4, 2, 2},
    {"AfterCarriageReturnLineFeed", "ab\r\ncd", 5, 2, 2},
    {"AfterLoneCarriageReturn", "ab\rcd", 4, 2, 2},
    {"LineFeedOfCrLfIsTheLineEnd", "ab\r\ncd", 3, 1, 3},
    {"CarriageReturnAtTheEnd", "ab\r", 3, 2, 1},
    {"EachKindOnce", "a\nb\r\nc\rd", 7, 4, 1},
    {"CrCrLfIsTwoLineEnds", "a\r\r\nb", 4, 3, 1},
    {"LfCrIsTwoLineEnds", "a\n\rb", 3, 3, 1},
    {"MultiByteAfterALineEnd", "x\n\xE6\x97\xA5\xF0\x9F\x98\x80y", 9, 2, 3},
};

INSTANTIATE_TEST_SUITE_P(Cases, PositionOfTest, testing::ValuesIn(kPositionCases),
                         miravex_test::CaseName());

TEST(PositionCounterTest, CountsForwardAsPositionOfDoes) {
  const std::string text = "a\r\n\xE6\x97\xA5 b\rc\n\xF0\x9F\x98\x80 d";
  qeltext::PositionCounter counter(text);
  for (std::size_t offset = 0; offset <= text.size(); ++offset) {
    SCOPED_TRACE(offset);
    const qeltext::Position forward = counter.At(offset);
    const qeltext::Position alone = qeltext::PositionOf(text, offset);
    EXPECT_EQ(forward.line, alone.line);
    EXPECT_EQ(forward.column, alone.column);
  }
}

TEST(PositionCounterTest, AnEarlierOffsetCountsAgain) {
  qeltext::PositionCounter counter("ab\ncd");
  EXPECT_EQ(counter.At(4).line, 2);
  const qeltext::Position back = counter.At(1);
  EXPECT_EQ(back.line, 1);
  EXPECT_EQ(back.column, 2);
}

// The character a byte begins, over lines too: what a message about one
// field's text says.
TEST(CharacterAtTest, CountsCodePointsOverTheWholeText) {
  const struct {
    const char* name;
    std::string text;
    std::size_t offset;
    std::size_t character;
  } cases[] = {
      {"First", "abc", 0, 1},
      {"AfterWideCharacters", "\xE6\x97\xA5\xE6\x97\xA5\xFF", 6, 3},
      {"AfterACombiningMark", "e\xCC\x81x", 3, 3},
      {"OverLineEnds", "a\nb\r\nc", 5, 6},
      {"PastTheEnd", "\xC3\xA9", 10, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qeltext::CharacterAt(c.text, c.offset), c.character);
  }
}

}  // namespace
