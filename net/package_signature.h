// The publisher check of a downloaded or recorded package: its Authenticode signature must be
// valid (WinVerifyTrust, generic verify action, no user interface, no revocation check over the
// network) and its signer's public key one of the deployment's publisher keys. wintrust.dll and
// crypt32.dll are loaded from the system folder by full path when a check runs, so the program
// imports neither.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "net/publisher_pin.h"

namespace tavrin {

enum class SignatureOutcome {
  kNotPinned,          // the deployment names no publisher key: nothing was checked
  kAccepted,           // valid signature by a pinned publisher
  kNoSignature,        // the file carries no signature (TRUST_E_NOSIGNATURE and the like)
  kInvalidSignature,   // WinVerifyTrust refused it (changed after signing, bad chain, ...)
  kUnpinnedPublisher,  // valid signature, but the signer's key is not pinned
  kNoSigner,           // valid signature without a readable signer certificate
  kUnavailable,        // the trust functions could not be loaded, the file not read, or the open
                       // file is not (or no longer) the file at its path
};

// What one check found. The support log names the outcome and the signer.
struct PublisherCheck {
  SignatureOutcome outcome = SignatureOutcome::kUnavailable;
  LONG trust_status = 0;    // WinVerifyTrust's result; 0 when it was not reached or accepted
  std::wstring signer;      // the signer certificate's simple display name; empty when unknown
  std::string signer_key;   // the signer's key as 64 hexadecimal digits; empty when unknown

  // True when the package may run.
  bool passed() const {
    return outcome == SignatureOutcome::kAccepted || outcome == SignatureOutcome::kNotPinned;
  }
};

// A short English name of the outcome ("accepted", "no signature", ...) for the support log.
const char* SignatureOutcomeName(SignatureOutcome outcome);

// Checks the package at `path`, open as `file` (read access; the caller keeps it open and
// refuses write and delete sharing so that what is checked is what runs). With no `pins` the
// result is kNotPinned and the file is not looked at. Callable from any thread.
PublisherCheck CheckPackagePublisher(HANDLE file, const std::wstring& path,
                                     const std::vector<PublisherKey>& pins);

// The same on a file it opens itself (read access, read sharing only) for the check's length.
PublisherCheck CheckPackagePublisher(const std::wstring& path,
                                     const std::vector<PublisherKey>& pins);

}  // namespace tavrin
