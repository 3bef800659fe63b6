// SPDX-License-Identifier: MIT
// Credential files, plain or encrypted: reading them, and rewriting them so
// that nothing is lost and an encrypted file stays encrypted.
#ifndef SSOCRED_CREDENTIAL_FILE_H
#define SSOCRED_CREDENTIAL_FILE_H

#include <cstddef>
#include <functional>
#include <string>

#include "CredentialDocument.h"
#include "InputFile.h"
#include "Passphrase.h"
#include "QELListOfQELSSOCredential.h"
#include "SafeWrite.h"
#include "Sealed.h"

namespace ssocred {

// A file read as a credential array.
struct CredentialFile : CredentialDocument {
  // For an encrypted file, the key it was opened with, to seal it again
  // (same salt and limits, a fresh nonce) without deriving the key again.
  SealKey key;
  bool Sealed() const noexcept { return !key.Empty(); }
};

struct LoadOptions {
  // A file that does not exist reads as an empty list.
  bool missingIsEmpty = false;
  // The file's name in messages; the path when empty.
  std::string name;
  // Where the passphrase of an encrypted file comes from; without one an
  // encrypted file is refused.
  const PassphraseSource* passphrase = nullptr;
  // How many findings of the lossless check are kept in
  // CredentialFile::losses (at least one), and whether every one is
  // counted; by default the check ends at the first, which is all that a
  // refusal to rewrite needs.
  std::size_t keptLosses = 1;
  bool countLosses = false;
};

// Reads the credential array in `path` ("-" for standard input), as
// ReadInputFile and ReadCredentialDocument do, with their messages; also
// false when the file is empty.
//
// A file whose first byte is that of the encrypted form's magic is read as
// an encrypted file: its header is checked (Sealed.h's messages), then the
// passphrase is had from options.passphrase ("Passphrase for NAME: " on the
// terminal), the key derived and the text decrypted into guarded memory and
// read as above, the key kept in file.key. The text is copied once into
// ordinary memory for the parser, and that copy is zeroed before it is
// freed; the parser's own copies and the credentials read are not.
bool LoadCredentialFile(const std::string& path, CredentialFile& file, std::string& error,
                        const LoadOptions& options = {});

// For a file that is encrypted, has the passphrase from options.passphrase
// now, before a command takes the writers' lock, so that no writer waits on
// a prompt. The header is checked first: a damaged file fails here without
// a prompt. True, doing nothing, for a plain, missing or unreadable file,
// standard input and anything but a regular file.
bool AskPassphraseIfSealed(const std::string& path, const LoadOptions& options, std::string& error);

// The array text of `list` in `content`; with `key`, sealed with it, and the
// plain text zeroed before it is freed. False ("out of memory") when memory
// runs out.
bool MakeCredentialText(QELListOfQELSSOCredential& list, const SealKey* key,
                        QELUnicodeString& content, std::string& error);

// Changes the credential list; false, with a message in `error`, to write
// nothing.
using CredentialEdit = std::function<bool(QELListOfQELSSOCredential& list, std::string& error)>;

// What a rewrite may end in, beyond the file's own form.
struct RewritePolicy {
  // The file must stay or become encrypted (a passphrase was given, or a new
  // file asked to be encrypted): a plain file is refused, and so is a missing
  // one unless newFileKey is given. Fails closed: never plaintext instead.
  bool sealedOnly = false;
  // The key a missing file is created with; null to create it plain.
  const SealKey* newFileKey = nullptr;
  // Set to whether the file was missing and has been created.
  bool* created = nullptr;
};

// The read-modify-write of a credential file: under the writers' lock, reads
// `path` (a missing file as an empty list), refuses when the rewrite would
// lose anything (RefusalToRewrite), applies `edit` and writes the list back
// with WriteFileSafely. False, with a message in `error` and the file as it
// was, on any failure. An empty file is refused, not taken for a new one: an
// encrypted file cut to nothing looks the same. An encrypted file is written
// back encrypted with the key it was read with (`passphrase` gives the
// passphrase); the temporary file only ever holds the encrypted form.
bool RewriteCredentialFile(const std::string& path, const WriteOptions& options,
                           const PassphraseSource* passphrase, const CredentialEdit& edit,
                           std::string& error, const RewritePolicy& policy = {});

// What RewriteCredentialFile refuses under the lock, checked before a
// command asks for anything (a value, say): an empty file, a missing one
// that `policy` does not let it create, and a plain one under
// policy.sealedOnly. True for anything else, and for "-".
bool CheckRewritable(const std::string& path, const RewritePolicy& policy, std::string& error);

// The messages of those refusals, and of a plain file under
// RewritePolicy::sealedOnly, naming the file `name`.
std::string NotCreatedRefusal(const std::string& name);
std::string EmptyFileRefusal(const std::string& name);
std::string NotEncryptedRefusal(const std::string& name);

// The prompt for a new key's passphrase, asked twice on the terminal:
// "New passphrase for NAME: ".
std::string NewPassphrasePrompt(const std::string& name);

// Replaces the plain credential file at `path` with its encrypted form: the
// file's exact bytes sealed with a key derived, with a fresh salt and `kdf`,
// from the passphrase (asked twice on the terminal: "New passphrase for
// PATH: "). The file must read as a credential file that a rewrite loses
// nothing of (RefusalToRewrite), and its encrypted form must not exceed
// kMaxSealedBytes (checked on its size before it is read). Written through
// WriteFileSafely; false, with a message and the file as it was, when it
// cannot be read, is "already encrypted", or on any failure.
bool EncryptCredentialFile(const std::string& path, const WriteOptions& options,
                           const PassphraseSource* passphrase, const KdfParameters& kdf,
                           std::string& error);

// Replaces the encrypted credential file at `path` with the same text sealed
// under a new key: derived with a fresh salt and `kdf` from the passphrase
// `newPassphrase` gives ("New passphrase for PATH: ", twice on the terminal).
// The old passphrase is checked first, on the file as it is before the lock.
// Written through WriteFileSafely, so the temporary file only holds the new
// encrypted form. False, with a message and the file as it was, as decrypt.
bool RekeyCredentialFile(const std::string& path, const WriteOptions& options,
                         const PassphraseSource* passphrase, const PassphraseSource* newPassphrase,
                         const KdfParameters& kdf, std::string& error);

// Replaces the encrypted credential file at `path` with the exact text it
// holds. False, with a message and the file as it was, when it "is not
// encrypted", its header is damaged, the passphrase is wrong or on any
// failure.
bool DecryptCredentialFile(const std::string& path, const WriteOptions& options,
                           const PassphraseSource* passphrase, std::string& error);

}  // namespace ssocred

#endif  // SSOCRED_CREDENTIAL_FILE_H
