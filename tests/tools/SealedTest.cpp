// SPDX-License-Identifier: MIT
// The encrypted file format: exact header bytes, round trips, and every way a
// file can be wrong (passphrase, truncation, a changed byte, a forged header,
// lack of memory), each refused with its message and nothing decrypted.
#include "Sealed.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QELListOfQELSSOCredential.h"
#include "SodiumFaults.h"

namespace ssocred {
namespace {

// Messages are compared whole, so rewording one in the reader breaks these tests. kWrong names two
// causes at once because a failed authentication cannot tell a wrong key from altered bytes.
constexpr char kTruncated[] = "file is truncated";
constexpr char kWrong[] = "wrong passphrase or damaged file";
constexpr char kBounds[] = "key derivation parameters out of bounds";
constexpr char kNotSealed[] = "not an encrypted credential file";
constexpr char kDamagedMagic[] = "looks like a damaged encrypted file: its magic is damaged";
constexpr char kLonger[] = "damaged file: longer than its header says";
constexpr char kOutOfMemory[] = "out of memory";

// A failed Assign is only recorded, since EXPECT does not leave the function, so the caller goes
// on with whatever the passphrase then holds.
Passphrase MakePassphrase(std::string_view text) {
  Passphrase passphrase;
  EXPECT_TRUE(passphrase.Assign(text));
  return passphrase;
}

// Reads eight little-endian bytes from the highest down: 03 02 01 followed by zeros becomes 1,
// then 0x0102, then 0x010203. The cast to unsigned char keeps bytes of 0x80 and above from being
// sign-extended into the result. The caller must make sure that offset + 7 lies inside the string.
std::uint64_t GetU64(const std::string& bytes, std::size_t offset) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

// The inverse of GetU64, overwriting in place so that the file keeps its length. For 8192, which
// is 0x2000, byte 0 becomes 00, byte 1 becomes 0x20 and the rest become zero.
void PutU64(std::string& bytes, std::size_t offset, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// The owner and the values hold &, < and >, which XML reserves, so the text made here also covers
// content that needs escaping. The index makes each entry differ from the others.
std::string ArrayText(int count) {
  QELListOfQELSSOCredential list;
  for (int i = 0; i < count; ++i) {
    QELSSOCredential credential;
    credential.SetCredentialName(("intranet-" + std::to_string(i)).c_str());
    credential.SetOwner("R&D");
    credential.SetCredentialValue(("s3cr3t<" + std::to_string(i) + ">").c_str());
    list.Append(credential);
  }
  QELUnicodeString text;
  list.ConvertToString(text);
  return std::string(text.ConvertToUTF8(), text.GetUTF8Length());
}

// A sealed file with the cheapest key derivation, so that each open is fast;
// the limits travel in the header, so opening needs no other setting.
class SealedTest : public testing::Test {
 protected:
  // The fault settings outlive a single test, so they are cleared on both sides of it. The
  // clearing in TearDown matters for the next test too: its _passphrase is filled while the
  // fixture is constructed, before SetUp runs, and an armed fault could make that Assign fail.
  void SetUp() override { sodium_faults::Reset(); }
  void TearDown() override { sodium_faults::Reset(); }

  std::string SealText(std::string_view plaintext) {
    std::string sealed, error;
    EXPECT_TRUE(Seal(plaintext, _passphrase, MinimumKdf(), sealed, error)) << error;
    return sealed;
  }

  // Opens `sealed` with the test's passphrase and returns the error, or ""
  // on success. A failed open must leave the caller's buffer as it was.
  std::string OpenError(std::string_view sealed) {
    // The known content shows whether a failed Open touched the buffer. Its Allocate is also the
    // one allocation that LimitsOutOfBoundsAreRefusedBeforeAnyKeyMemory expects to count, so
    // another guarded allocation in this helper would break that test.
    SecureBuffer plaintext;
    EXPECT_TRUE(plaintext.Allocate(4));
    std::memcpy(plaintext.Data(), "keep", 4);
    std::string error;
    if (Open(sealed, _passphrase, plaintext, error)) return "";
    EXPECT_EQ(plaintext.View(), "keep");
    return error;
  }

  Passphrase _passphrase = MakePassphrase("correct horse battery staple");
};

TEST_F(SealedTest, HeaderHoldsTheFormatByteByByte) {
  const std::string sealed = SealText("abc");
  // 74 bytes of header, 3 of ciphertext and 16 of tag make 93: the ciphertext is as long as the
  // text, without padding.
  ASSERT_EQ(sealed.size(), 74u + 3 + 16);
  EXPECT_EQ(sealed.substr(0, 8), std::string("\x89SSOCRED", 8));
  EXPECT_EQ(sealed[8], 1) << "version";
  EXPECT_EQ(sealed[9], 1) << "Argon2id";
  // The explicit length of 8 is needed because the literal holds zero bytes, at which a plain
  // conversion from a C string would stop. The numbers are little-endian, so the memory limit
  // below has 0x20 in its second byte: 0x20 * 256 = 8192.
  EXPECT_EQ(sealed.substr(10, 8), std::string("\x01\0\0\0\0\0\0\0", 8)) << "opslimit";
  EXPECT_EQ(sealed.substr(18, 8), std::string("\0\x20\0\0\0\0\0\0", 8)) << "memlimit 8192";
  EXPECT_EQ(sealed.substr(42, 8), std::string("\x03\0\0\0\0\0\0\0", 8)) << "text length";
  EXPECT_EQ(sealed.find("abc"), std::string::npos);

  // A length of 3 fills only the lowest byte of the field. 0x010203, or 66051, puts a different
  // value in each of three bytes, so a wrong byte order or a dropped byte shows.
  const std::string big = SealText(std::string(0x010203, 'x'));
  EXPECT_EQ(GetU64(big, 42), 0x010203u);
}

TEST_F(SealedTest, RoundTripsAnyText) {
  std::string everyByte;
  // 7 is odd, so i * 7 takes each of the 256 byte values once in every run of 256. Adding i / 256
  // starts run k at the value k modulo 256, so neighbouring runs differ and a block that was
  // swapped or repeated would be noticed.
  for (int i = 0; i < (1 << 20); ++i) everyByte += static_cast<char>(i * 7 + i / 256);
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"credential array", ArrayText(3)},
      {"1 MiB of every byte value", everyByte},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sealed = SealText(c.text);
    EXPECT_TRUE(IsSealed(sealed));
    // The empty text is a valid case: it seals to header and tag alone, 74 + 16 = 90 bytes.
    EXPECT_EQ(sealed.size(), kSealedHeaderSize + c.text.size() + kSealedTagSize);
    SecureBuffer plaintext;
    std::string error;
    ASSERT_TRUE(Open(sealed, _passphrase, plaintext, error)) << error;
    EXPECT_EQ(plaintext.View(), c.text);
  }
}

TEST_F(SealedTest, DefaultLimitsAreStoredAndOpen) {
  const KdfParameters kdf = DefaultKdf();
  EXPECT_TRUE(InBounds(kdf));
  std::string sealed, error;
  ASSERT_TRUE(Seal("secret text", _passphrase, kdf, sealed, error)) << error;
  // Open is given no limits, so the ones it derives the key with have to come from these two
  // header fields.
  EXPECT_EQ(GetU64(sealed, 10), kdf.opsLimit);
  EXPECT_EQ(GetU64(sealed, 18), kdf.memLimit);
  SecureBuffer plaintext;
  ASSERT_TRUE(Open(sealed, _passphrase, plaintext, error)) << error;
  EXPECT_EQ(plaintext.View(), "secret text");
}

// Text, passphrase and limits are the same in both calls, so any difference has to come from
// values drawn afresh for each seal.
TEST_F(SealedTest, EverySealHasItsOwnSaltAndNonce) {
  const std::string a = SealText("same text"), b = SealText("same text");
  EXPECT_NE(a.substr(26, 16), b.substr(26, 16)) << "salt";
  EXPECT_NE(a.substr(50, 24), b.substr(50, 24)) << "nonce";
  EXPECT_NE(a.substr(74), b.substr(74)) << "ciphertext and tag";
}

TEST_F(SealedTest, KeyFromOpenSealsAgainWithItsSaltAndANewNonce) {
  const std::string first = SealText("version one");
  SecureBuffer plaintext;
  SealKey key;
  std::string error;
  // The optional last argument hands back the key derived while opening, together with its limits,
  // so that a changed text can be sealed again without a second derivation from the passphrase.
  ASSERT_TRUE(Open(first, _passphrase, plaintext, error, &key)) << error;
  EXPECT_EQ(key.Kdf().opsLimit, MinimumKdf().opsLimit);
  EXPECT_EQ(key.Kdf().memLimit, MinimumKdf().memLimit);

  std::string second;
  ASSERT_TRUE(Seal("version two", key, second, error)) << error;
  // The first 42 bytes are magic 8, version 1, algorithm 1, two limits of 8 each and salt 16. The
  // salt has to stay because the key was derived from it. The nonce has to change, since
  // authenticated encryption loses its guarantees when a nonce is used twice under one key.
  EXPECT_EQ(second.substr(0, 42), first.substr(0, 42)) << "magic, version, limits and salt";
  EXPECT_NE(second.substr(50, 24), first.substr(50, 24)) << "nonce";
  // Opening with the passphrase instead of the key shows that the stored salt and limits lead back
  // to the same key. The buffer still holds the first text, which a successful Open replaces.
  ASSERT_TRUE(Open(second, _passphrase, plaintext, error)) << error;
  EXPECT_EQ(plaintext.View(), "version two");
}

TEST_F(SealedTest, WrongPassphraseIsRefused) {
  const std::string sealed = SealText(ArrayText(2));
  // A missing last letter, an added space and a changed capital each have to fail: a passphrase is
  // neither trimmed nor case-folded before the derivation.
  for (const char* wrong : {"correct horse battery stapl", "correct horse battery staple ",
                            "Correct horse battery staple", "x"}) {
    SCOPED_TRACE(wrong);
    SecureBuffer plaintext;
    std::string error;
    EXPECT_FALSE(Open(sealed, MakePassphrase(wrong), plaintext, error));
    EXPECT_EQ(error, kWrong);
    EXPECT_TRUE(plaintext.Empty());
  }
  SecureBuffer plaintext;
  std::string error;
  // An empty passphrase gets a message of its own and is not reported as a wrong one.
  EXPECT_FALSE(Open(sealed, Passphrase(), plaintext, error));
  EXPECT_EQ(error, "empty passphrase");
}

TEST_F(SealedTest, EveryTruncationIsRefusedAsTruncated) {
  const std::string sealed = SealText("a short credential text");
  // The text has 23 bytes, so the file has 74 + 23 + 16 = 113, and the loop tries lengths 0 to
  // 112. The shortest ones end inside the magic, so a partial magic, and even empty input, must
  // count as truncated and not as some other kind of file.
  for (std::size_t length = 0; length < sealed.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(OpenError(std::string_view(sealed).substr(0, length)), kTruncated);
  }
  EXPECT_EQ(OpenError(sealed), "");
}

TEST_F(SealedTest, BytesAfterTheTagAreRefused) {
  // The file is 94 bytes by its header and 95 in fact. One extra byte is enough to be refused,
  // even a zero byte such as padding would add.
  EXPECT_EQ(OpenError(SealText("text") + '\0'), kLonger);
}

// One case: the byte at offset is XORed with mask. The version byte is 1, for example, so mask
// 0x01 turns it into 0 and mask 0x03 into 2.
struct Flip {
  const char* name;
  std::size_t offset;  // in a file sealing 64 bytes: tag at 138..153
  unsigned char mask;
  const char* error;
};

void PrintTo(const Flip& flip, std::ostream* out) { *out << flip.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in testing::Test a second
// time, next to the one SealedTest already derives from.
class SealedFlipTest : public SealedTest, public testing::WithParamInterface<Flip> {};

// A changed byte in each region, with the message it gets. Changes that keep
// the limits in bounds still fail: the header is authenticated, so even a
// memory limit Argon2id rounds to the same memory (8193 bytes) is caught.
const Flip kFlips[] = {
    {"magic_first", 0, 0x01, kDamagedMagic},
    {"magic_last", 7, 0x01, kDamagedMagic},
    {"version_0", 8, 0x01, "unknown encrypted file version 0"},
    {"version_2", 8, 0x03, "unknown encrypted file version 2"},
    {"kdf_algorithm", 9, 0x01, "unknown key derivation algorithm 0"},
    {"opslimit_to_0", 10, 0x01, kBounds},
    {"opslimit_to_3_in_bounds", 10, 0x02, kWrong},
    {"opslimit_high_byte", 17, 0x80, kBounds},
    {"memlimit_to_8193_in_bounds", 18, 0x01, kWrong},
    {"memlimit_to_8448_in_bounds", 19, 0x01, kWrong},
    {"memlimit_high_byte", 25, 0x01, kBounds},
    {"salt_first", 26, 0x01, kWrong},
    {"salt_last", 41, 0x80, kWrong},
    {"length_larger", 42, 0x01, kTruncated},
    {"length_smaller", 42, 0x40, kLonger},
    {"nonce_first", 50, 0x01, kWrong},
    {"nonce_last", 73, 0x80, kWrong},
    {"ciphertext_first", 74, 0x01, kWrong},
    {"ciphertext_middle", 106, 0x10, kWrong},
    {"ciphertext_last", 137, 0x80, kWrong},
    {"tag_first", 138, 0x01, kWrong},
    {"tag_last", 153, 0x80, kWrong},
};

TEST_P(SealedFlipTest, IsRefusedWithItsMessage) {
  std::string sealed = SealText(std::string(64, 'p'));
  // The offsets in kFlips hold only for this size, 74 + 64 + 16. The largest of them, 153, is the
  // last byte of the tag.
  ASSERT_EQ(sealed.size(), 154u);
  // In the length field, 64 ^ 0x01 = 65 claims one byte more than the file has, hence truncated,
  // while 64 ^ 0x40 = 0 leaves 64 bytes unaccounted for, hence longer than its header says.
  sealed[GetParam().offset] = static_cast<char>(sealed[GetParam().offset] ^ GetParam().mask);
  EXPECT_EQ(OpenError(sealed), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Regions, SealedFlipTest, testing::ValuesIn(kFlips),
                         [](const testing::TestParamInfo<Flip>& flip) {
                           // This becomes part of the test's name, so the names in the table must
                           // be unique and made of letters, digits and underscores.
                           return std::string(flip.param.name);
                         });

TEST_F(SealedTest, EveryFlippedBitIsRefused) {
  const std::string sealed = SealText("<ArrayOfSSOCredential>\n</ArrayOfSSOCredential>");
  for (std::size_t offset = 0; offset < sealed.size(); ++offset) {
    // Only the refusal is checked here, since the message depends on the region hit. Some flips in
    // the memory limit stay in bounds, up to 2^29 + 8192 bytes, so a round can call for half a
    // gibibyte; bit 30 already passes the 1 GiB bound.
    for (int bit = 0; bit < 8; ++bit) {
      std::string changed = sealed;
      changed[offset] = static_cast<char>(changed[offset] ^ (1 << bit));
      EXPECT_NE(OpenError(changed), "") << "offset " << offset << " bit " << bit;
    }
  }
}

TEST_F(SealedTest, LimitsOutOfBoundsAreRefusedBeforeAnyKeyMemory) {
  const std::uint64_t oneTerabyte = std::uint64_t{1} << 40;
  // Several cases lie one step outside an edge: 8191 bytes, 2^30 + 1 bytes, 0 passes and 17
  // passes. The others are far outside, where using the number before checking it would cost the
  // most.
  const struct {
    const char* name;
    std::uint64_t ops, mem;
  } cases[] = {
      {"1 TiB of memory", 1, oneTerabyte},
      {"1 GiB and a byte", 1, (std::uint64_t{1} << 30) + 1},
      {"largest u64 memory", 1, UINT64_MAX},
      {"below 8 KiB", 1, 8191},
      {"no pass", 0, 8192},
      {"17 passes", 17, 8192},
      {"2^32 passes", std::uint64_t{1} << 32, 8192},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(InBounds({c.ops, c.mem}));
    std::string sealed = SealText(ArrayText(1));
    PutU64(sealed, 10, c.ops);
    PutU64(sealed, 18, c.mem);
    // Sealing made guarded allocations of its own, so the count has to start again here for the
    // check after OpenError to mean anything.
    sodium_faults::Reset();
    EXPECT_EQ(OpenError(sealed), kBounds);
    EXPECT_EQ(sodium_faults::Allocations(), 1) << "only the test's own buffer";

    std::string out, error;
    // The writer applies the same bounds as the reader, so it does not produce a file that could
    // not be opened again.
    EXPECT_FALSE(Seal("text", _passphrase, {c.ops, c.mem}, out, error));
    EXPECT_EQ(error, kBounds);
  }
  // Both ends are inclusive: 1 to 16 passes, and 8 KiB to 1 GiB of memory.
  EXPECT_TRUE(InBounds({1, 8192}));
  EXPECT_TRUE(InBounds({16, std::uint64_t{1} << 30}));
  EXPECT_TRUE(InBounds(SensitiveKdf()));
  EXPECT_TRUE(InBounds(ModerateKdf()));
}

TEST_F(SealedTest, PlainFilesAreNotSealed) {
  const std::string xml = ArrayText(1);
  EXPECT_FALSE(IsSealed(xml));
  EXPECT_FALSE(IsSealed(""));
  // IsSealed needs all eight bytes of the magic and nothing after them: seven are too few, while
  // the bare magic is enough although Open would find such a file truncated.
  EXPECT_FALSE(IsSealed(std::string("\x89SSOCRE", 7)));
  EXPECT_TRUE(IsSealed(std::string("\x89SSOCRED", 8)));
  EXPECT_EQ(OpenError(xml), kNotSealed);
  // One byte is shorter than any header, yet this is not called truncated, because < is not how
  // the magic begins.
  EXPECT_EQ(OpenError("<"), kNotSealed);
  EXPECT_EQ(OpenError("\xEF\xBB\xBF<ArrayOfSSOCredential/>"), kNotSealed);
}

// What is taken for an encrypted file, whole or damaged, and never read as
// XML; and what the reader says of it.
TEST_F(SealedTest, DamagedMagicIsStillAnEncryptedFile) {
  const std::string sealed = SealText(ArrayText(1));
  std::string zeroedMagic = sealed;
  zeroedMagic.replace(0, kSealedMagicSize, kSealedMagicSize, '\0');
  std::string firstByteAndTail = sealed;
  // Only the first byte changes. The result begins with the same eight bytes as the <SSOCREDp/>
  // case below, which must pass as XML, so LooksSealed has to consider more than those eight bytes
  // to tell the two apart.
  firstByteAndTail[0] = '<';
  const struct {
    const char* name;
    std::string bytes;
    bool looksSealed;
    const char* error;
  } cases[] = {
      {"whole", sealed, true, ""},
      {"first byte changed", firstByteAndTail, true, kDamagedMagic},
      {"magic zeroed, header's shape kept", zeroedMagic, true, kDamagedMagic},
      {"magic's first byte only", "\x89PNG\r\n\x1A\n" + std::string(100, 'x'), true, kNotSealed},
      {"XML", ArrayText(1), false, kNotSealed},
      {"XML naming the magic", "<a>SSOCRED</a>", false, kNotSealed},
      {"XML whose first name begins with the magic's letters", "<SSOCREDp/>", false, kNotSealed},
      {"empty", "", false, kTruncated},
  };
  // The two answers are independent. Input starting with 0x89 looks sealed although Open says it
  // is not an encrypted file, and empty input does not look sealed although Open calls it
  // truncated.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LooksSealed(c.bytes), c.looksSealed);
    EXPECT_EQ(OpenError(c.bytes), c.error);
  }
}

// The writer never makes a file the reader refuses as too large: the
// longest text to seal plus the header and tag is the reader's limit.
TEST_F(SealedTest, TextWhoseSealedFormTheReaderRefusesIsNotSealed) {
  static_assert(kMaxSealedText + kSealedHeaderSize + kSealedTagSize == kMaxInputBytes);
  // Address space only: Seal refuses on the size before it reads a byte.
  const std::size_t size = kMaxSealedText + 1;
  void* memory = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  SealKey key;
  std::string error;
  // The key is derived beforehand with valid limits, so the size is the only thing left for Seal
  // to refuse.
  ASSERT_TRUE(key.Derive(_passphrase, MinimumKdf(), error)) << error;
  std::string sealed = "kept";
  EXPECT_FALSE(Seal(std::string_view(static_cast<const char*>(memory), size), key, sealed, error));
  EXPECT_EQ(error, "too large to encrypt: the encrypted form of " + std::to_string(size) +
                       " bytes would be larger than 1 GiB, the most ssocred reads");
  EXPECT_EQ(sealed, "kept");
  munmap(memory, size);
}

// The strongest named level's memory, 1 GiB, is read back (with one pass,
// not its four: the memory is what the reader bounds, and the passes only
// cost time).
TEST_F(SealedTest, SensitiveMemoryIsRead) {
  std::string sealed, error;
  // The strongest level sits exactly on the reader's bound, so lowering kMaxMemLimit would make
  // files sealed at that level unreadable.
  ASSERT_EQ(SensitiveKdf().memLimit, kMaxMemLimit);
  ASSERT_TRUE(Seal("secret text", _passphrase, {1, SensitiveKdf().memLimit}, sealed, error))
      << error;
  EXPECT_EQ(GetU64(sealed, 18), std::uint64_t{1} << 30);
  EXPECT_EQ(OpenError(sealed), "");
}

TEST_F(SealedTest, NamedLevels) {
  KdfParameters kdf;
  ASSERT_TRUE(NamedKdf("interactive", kdf));
  EXPECT_EQ(kdf.opsLimit, 2u);
  EXPECT_EQ(kdf.memLimit, std::uint64_t{64} << 20);
  ASSERT_TRUE(NamedKdf("moderate", kdf));
  EXPECT_EQ(kdf.opsLimit, 3u);
  EXPECT_EQ(kdf.memLimit, std::uint64_t{256} << 20);
  ASSERT_TRUE(NamedKdf("sensitive", kdf));
  EXPECT_EQ(kdf.opsLimit, 4u);
  EXPECT_EQ(kdf.memLimit, std::uint64_t{1} << 30);
  // Names match exactly, including case, and an unknown or empty name is reported through the
  // return value.
  EXPECT_FALSE(NamedKdf("Moderate", kdf));
  EXPECT_FALSE(NamedKdf("", kdf));
  EXPECT_EQ(DefaultKdf().opsLimit, ModerateKdf().opsLimit);
  EXPECT_EQ(DefaultKdf().memLimit, ModerateKdf().memLimit);
}

TEST_F(SealedTest, LackOfGuardedMemoryFailsCleanly) {
  const std::string text = ArrayText(2);
  const std::string sealed = SealText(text);
  bool opened = false, sealedAgain = false;
  // Round failAt makes the allocation with that index fail, counting from 0, so successive rounds
  // move the failure through each allocation of Open and Seal. The loop ends with the first round
  // in which both succeed because the index lies beyond their last allocation. The limit of 10
  // stops it if that never happens.
  for (int failAt = 0; !(opened && sealedAgain); ++failAt) {
    SCOPED_TRACE(failAt);
    ASSERT_LT(failAt, 10);
    SecureBuffer plaintext;
    std::string error;
    sodium_faults::FailAt(failAt);
    opened = Open(sealed, _passphrase, plaintext, error);
    if (opened) {
      EXPECT_EQ(plaintext.View(), text);
    } else {
      EXPECT_EQ(error, kOutOfMemory);
      EXPECT_TRUE(plaintext.Empty());
    }
    std::string out;
    error.clear();
    // Open has already used up part of the count, so the fault is armed again to count from Seal's
    // own first allocation.
    sodium_faults::FailAt(failAt);
    sealedAgain = Seal(text, _passphrase, MinimumKdf(), out, error);
    if (!sealedAgain) {
      EXPECT_EQ(error, kOutOfMemory);
    }
  }
}

TEST(SecureBufferTest, HoldsGuardedBytesAndMoves) {
  SecureBuffer a;
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(a.View(), "");
  ASSERT_TRUE(a.Allocate(100));
  std::memset(a.Data(), 'z', 100);
  // sodium_malloc places the bytes against the guard page that follows.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // With the end of the buffer on a page boundary, the first byte past it lies in the guard page,
  // and an overrun by a single byte faults at once.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.Data() + a.Size()) % page, 0u);

  SecureBuffer b(std::move(a));
  // The source must give up its pointer, or two buffers would own and release the same memory.
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(a.Data(), nullptr);
  EXPECT_EQ(b.View(), std::string(100, 'z'));
  b.Shrink(10);
  EXPECT_EQ(b.View(), std::string(10, 'z'));
  // Shrink only ever reduces the size: asking for 50 when 10 are left changes nothing, so bytes
  // that were cut off do not come back into view.
  b.Shrink(50);
  EXPECT_EQ(b.Size(), 10u);

  SecureBuffer c;
  ASSERT_TRUE(c.Allocate(3));
  // The target already owns three bytes here, so this covers assignment over a buffer in use and
  // not only into an empty one.
  c = std::move(b);
  EXPECT_EQ(c.View(), std::string(10, 'z'));
  EXPECT_TRUE(b.Empty());
  // A size of zero counts as success and leaves no memory behind, so a null Data() alone does not
  // mean that an allocation failed.
  ASSERT_TRUE(c.Allocate(0));
  EXPECT_TRUE(c.Empty());
  EXPECT_EQ(c.Data(), nullptr);
}

TEST(SecureBufferTest, OpenedTextLiesInGuardedMemory) {
  Passphrase passphrase = MakePassphrase("p");
  std::string sealed, error;
  ASSERT_TRUE(Seal("plain", passphrase, MinimumKdf(), sealed, error));
  SecureBuffer plaintext;
  ASSERT_TRUE(Open(sealed, passphrase, plaintext, error));
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // This holds only if the buffer is exactly as long as the text. Spare room after the five bytes
  // would move their end off the boundary and let a small overrun go unnoticed.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plaintext.Data() + plaintext.Size()) % page, 0u);
  // The write runs in a child process, so the fault ends that child and not the test run. volatile
  // keeps the compiler from dropping a store whose result is never read.
  EXPECT_DEATH(
      {
        volatile unsigned char* past = plaintext.Data() + plaintext.Size();
        *past = 1;
      },
      "");
}

}  // namespace
}  // namespace ssocred
