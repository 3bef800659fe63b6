// SPDX-License-Identifier: MIT
// Tests of QELUnicodeString: UTF-8 in and out, comparison, concatenation,
// insertion and search.
#include "CaseName.h"
#include "QELUnicodeString.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "QELResult.h"

namespace {

// Exercises a string class that takes and returns UTF-8 but counts positions in characters. This
// helper copies the bytes by pointer and length, so that NUL bytes inside the text survive and a
// failed comparison prints readable text. The tests go from construction and null input through
// comparison, joining and replacing to insertion and search, the last two driven by tables that
// mix one-byte and two-byte characters.
std::string Utf8(const QELUnicodeString& s) {
  return std::string(s.ConvertToUTF8(), s.GetUTF8Length());
}

TEST(QELUnicodeStringTest, DefaultIsEmpty) {
  QELUnicodeString s;
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.GetUTF8Length(), 0u);
  EXPECT_STREQ(s.ConvertToUTF8(), "");
  EXPECT_TRUE(s == "");
}

TEST(QELUnicodeStringTest, TakesAnyUtf8AndGivesItBack) {
  // The literal is split before the "e" because a hex escape takes in every hex digit that follows
  // it.
  const char* text =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC \xF0\x9F\x94\x91";  // "Grüße € 🔑"
  QELUnicodeString s(text);
  EXPECT_STREQ(s.ConvertToUTF8(), text);
  EXPECT_EQ(s.GetUTF8Length(), std::char_traits<char>::length(text));
  // Nine characters in 16 bytes: two of them take two bytes, one takes three and one takes four.
  EXPECT_EQ(s.GetLengthInChar(), 9);
}

TEST(QELUnicodeStringTest, PointerAndLengthKeepEmbeddedNul) {
  QELUnicodeString s("a\0b", 3);
  EXPECT_EQ(s.GetUTF8Length(), 3u);
  EXPECT_EQ(Utf8(s), std::string("a\0b", 3));
  EXPECT_TRUE(s != "a");
}

TEST(QELUnicodeStringTest, NullPointersGiveEmptyText) {
  EXPECT_TRUE(QELUnicodeString(nullptr).IsEmpty());
  // With a null pointer the length of 5 is ignored and nothing is read.
  EXPECT_TRUE(QELUnicodeString(nullptr, 5).IsEmpty());
  QELUnicodeString s("x");
  // The cast selects the const char* overload, which a bare nullptr might leave ambiguous.
  s = static_cast<const char*>(nullptr);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_TRUE(s == static_cast<const char*>(nullptr));
}

TEST(QELUnicodeStringTest, CopiesAreIndependent) {
  QELUnicodeString a("one");
  QELUnicodeString b(a);
  QELUnicodeString c;
  c = a;
  b.Append(QELUnicodeString("!"));
  c = "three";
  EXPECT_EQ(Utf8(a), "one");
  EXPECT_EQ(Utf8(b), "one!");
  EXPECT_EQ(Utf8(c), "three");
}

TEST(QELUnicodeStringTest, ComparisonsReturnNonzeroExactlyWhenTheyHold) {
  const struct {
    const char* left;
    const char* right;
    bool equal;
  } cases[] = {
      {"", "", true},           {"abc", "abc", true},  {"abc", "abd", false},
      {"abc", "ab", false},     {"ABC", "abc", false}, {"\xC3\xA9", "\xC3\xA9", true},
      {"\xC3\xA9", "e", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
    const QELUnicodeString left(c.left);
    const QELUnicodeString right(c.right);
    // The operators promise nonzero, not 1, so their results are reduced to bool before the
    // comparison.
    EXPECT_EQ((left == right) != 0, c.equal);
    EXPECT_EQ((left != right) != 0, !c.equal);
    EXPECT_EQ((left == c.right) != 0, c.equal);
    EXPECT_EQ((left != c.right) != 0, !c.equal);
  }
}

TEST(QELUnicodeStringTest, PlusGivesLeftFollowedByRight) {
  const QELUnicodeString left("left-");
  const QELUnicodeString right("right");
  EXPECT_EQ(Utf8(left + right), "left-right");
  EXPECT_EQ(Utf8(left + "literal"), "left-literal");
  // Here the literal stands on the left, so this needs an operator that is not a member of the
  // string class.
  EXPECT_EQ(Utf8("literal-" + right), "literal-right");
  EXPECT_EQ(Utf8(left), "left-");
  EXPECT_EQ(Utf8(right), "right");
}

TEST(QELUnicodeStringTest, AppendAddsInPlace) {
  QELUnicodeString s("ab");
  s.Append(QELUnicodeString("cd")).Append("ef", 2);
  EXPECT_EQ(Utf8(s), "abcdef");
  // The source is the string's own storage, which may grow during the call, so the bytes must not
  // be read through a stale pointer.
  s.Append(s);
  EXPECT_EQ(Utf8(s), "abcdefabcdef");
}

// Assign replaces the text, NUL bytes included, and reuses storage large
// enough for the new text: the bytes stay where they were.
TEST(QELUnicodeStringTest, AssignReplacesTheTextInItsOwnStorage) {
  QELUnicodeString s;
  s.Assign("a\0b", 3);
  EXPECT_EQ(std::string(s.ConvertToUTF8(), s.GetUTF8Length()), std::string("a\0b", 3));

  // Makes room for 100 bytes, so the 26 assigned below fit without a new allocation.
  const std::string longer(100, 'x');
  s.Assign(longer.data(), longer.size());
  const char* const storage = s.ConvertToUTF8();
  s.Assign("a shorter text than before", 26);
  EXPECT_EQ(Utf8(s), "a shorter text than before");
  EXPECT_EQ(s.ConvertToUTF8(), storage);

  // Byte 2 is the first "s", so the seven bytes are "shorter". Source and destination overlap, and
  // the copy must allow for that.
  s.Assign(s.ConvertToUTF8() + 2, 7);  // from its own bytes
  EXPECT_EQ(Utf8(s), "shorter");
  s.Assign(nullptr, 5);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(QELUnicodeStringTest, InsertCountsCharactersNotBytes) {
  // In the rows with accents, position 1 is byte 2 and position 3 is the end, byte 5. A position
  // past the end or below zero fails and leaves the text unchanged.
  const struct {
    const char* text;
    int position;
    long result;
    const char* expected;
  } cases[] = {
      {"world", 0, S_OK, "<>world"},
      {"", 0, S_OK, "<>"},
      {"world", 5, S_OK, "world<>"},
      {"\xC3\xA9t\xC3\xA9", 1, S_OK, "\xC3\xA9<>t\xC3\xA9"},
      {"\xC3\xA9t\xC3\xA9", 3, S_OK, "\xC3\xA9t\xC3\xA9<>"},
      {"world", 6, E_FAIL, "world"},
      {"world", -1, E_FAIL, "world"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.position));
    QELUnicodeString s(c.text);
    EXPECT_EQ(s.Insert(c.position, QELUnicodeString("<>")), c.result);
    EXPECT_EQ(Utf8(s), c.expected);
  }
}

struct SearchCase {
  const char* name;
  const char* text;
  const char* pattern;
  // Counted in characters, as is the expected position; -1 there means that nothing was found.
  int start;
  QELSearchMode mode;
  int expected;
};

// Found by googletest through argument-dependent lookup; without it, a failing case would be
// printed as raw bytes.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class QELUnicodeStringSearchTest : public testing::TestWithParam<SearchCase> {};

TEST_P(QELUnicodeStringSearchTest, FindsTheFirstMatchFromStart) {
  const SearchCase& c = GetParam();
  const QELUnicodeString text(c.text);
  EXPECT_EQ(text.SearchSubString(QELUnicodeString(c.pattern), c.start, c.mode), c.expected);
}

// StartInChars tells the two ways of counting apart: character 2 is the second accented letter, so
// the match is at 3, while a start at byte 2 would already find the "x" at 1. An empty pattern
// matches at the start position itself, but not when that lies beyond the end. A mode outside the
// enumeration finds nothing.
const SearchCase kSearchCases[] = {
    {"AtStart", "<?xml version=\"1.0\"?><a/>", "<?xml version=\"1.0\"?>", 0, QELSearchForward, 0},
    {"Inside", "  <?xml version=\"1.0\"?>", "<?xml version=\"1.0\"?>", 0, QELSearchForward, 2},
    {"Absent", "<?xml version='1.0'?>", "<?xml version=\"1.0\"?>", 0, QELSearchForward, -1},
    {"EmptyText", "", "x", 0, QELSearchForward, -1},
    {"EmptyPattern", "abc", "", 1, QELSearchForward, 1},
    {"FromStart", "abcabc", "abc", 1, QELSearchForward, 3},
    {"StartAtEnd", "abc", "c", 3, QELSearchForward, -1},
    {"StartBeyondEnd", "abc", "", 4, QELSearchForward, -1},
    {"NegativeStart", "abc", "a", -1, QELSearchForward, -1},
    {"CharPositions", "\xC3\xA9\xC3\xA9x", "x", 0, QELSearchForward, 2},
    {"StartInChars", "\xC3\xA9x\xC3\xA9x", "x", 2, QELSearchForward, 3},
    {"ExactIsCaseSensitive", "ABC", "abc", 0, QELSearchForward, -1},
    {"NoCase", "xxABC", "abc", 0, QELSearchForwardNoCase, 2},
    {"NoCaseAbsent", "xxABD", "abc", 0, QELSearchForwardNoCase, -1},
    {"UnknownMode", "abc", "a", 0, static_cast<QELSearchMode>(7), -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, QELUnicodeStringSearchTest, testing::ValuesIn(kSearchCases),
                         miravex_test::CaseName());

}  // namespace
