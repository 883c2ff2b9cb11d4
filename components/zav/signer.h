// Signs delivery batches with the application's RSA private key, so that the collector can tell
// batches of our library from anything else posted to it. The collector verifies with the public
// key of the same deployment profile.
//
// Signature header: "X-Zav-Signature: rsa-sha256 <base64 of the PKCS#1 v1.5 signature of the
// SHA-256 digest of the body, most significant byte first>".
#pragma once

#include <windows.h>

#include <wincrypt.h>

#include <string>

namespace zav {

class BatchSigner {
 public:
  BatchSigner();
  ~BatchSigner();
  BatchSigner(const BatchSigner&) = delete;
  BatchSigner& operator=(const BatchSigner&) = delete;

  // `base64_der`: base64 of a DER PKCS#1 RSAPrivateKey on one line. False (and no key) when it is
  // not one. Callable from any thread.
  bool SetPrivateKey(const std::string& base64_der);
  // The header value for `body`; empty without a key or when signing fails. Callable from any
  // thread.
  std::string Sign(const std::string& body);

 private:
  void ReleaseKey();  // with lock_ held

  CRITICAL_SECTION lock_;
  HCRYPTPROV provider_ = 0;  // guarded by lock_
  HCRYPTKEY key_ = 0;        // guarded by lock_
};

}  // namespace zav
