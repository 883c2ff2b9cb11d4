/*
 * Turns a base64 DER RSA private key into a platform key handle and signs request bodies with it.
 * SetPrivateKey decodes and imports without holding lock_, then swaps the new provider and key in
 * under it. Sign hashes and signs under the same lock, so a key replaced from another thread is
 * never destroyed in the middle of a signature. Until a SetPrivateKey call succeeds, Sign returns
 * an empty string.
 */
#include "components/zav/signer.h"

#include <vector>

#include "components/zav/record_json.h"

namespace zav {
namespace {

// SHA-256 in the enhanced RSA and AES provider, which XP SP3 has; the headers, written for XP,
// leave the name out.
constexpr ALG_ID kSha256 = ALG_CLASS_HASH | ALG_TYPE_ANY | 12;

}  // namespace

BatchSigner::BatchSigner() {
  ::InitializeCriticalSection(&lock_);
}

BatchSigner::~BatchSigner() {
  ::EnterCriticalSection(&lock_);
  ReleaseKey();
  ::LeaveCriticalSection(&lock_);
  ::DeleteCriticalSection(&lock_);
}

void BatchSigner::ReleaseKey() {
  if (key_)
    ::CryptDestroyKey(key_);
  if (provider_)
    ::CryptReleaseContext(provider_, 0);
  key_ = 0;
  provider_ = 0;
}

bool BatchSigner::SetPrivateKey(const std::string& base64_der) {
  std::string der;
  if (!Base64Decode(base64_der, &der) || der.empty())
    return false;
  // DER RSAPrivateKey -> the platform's PRIVATEKEYBLOB.
  DWORD blob_size = 0;
  // The first call passes no buffer and only reports the size the blob needs in blob_size; the
  // second call fills the blob.
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, PKCS_RSA_PRIVATE_KEY,
                             reinterpret_cast<const BYTE*>(der.data()),
                             static_cast<DWORD>(der.size()), 0, nullptr, nullptr, &blob_size))
    return false;
  std::vector<BYTE> blob(blob_size);
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, PKCS_RSA_PRIVATE_KEY,
                             reinterpret_cast<const BYTE*>(der.data()),
                             static_cast<DWORD>(der.size()), 0, nullptr, blob.data(), &blob_size))
    return false;
  HCRYPTPROV provider = 0;
  // A verify context keeps no stored key container, so the imported key lives only in these
  // handles.
  if (!::CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
    return false;
  HCRYPTKEY key = 0;
  // On failure only the fresh provider is released; the current provider and key stay in place.
  if (!::CryptImportKey(provider, blob.data(), blob_size, 0, 0, &key)) {
    ::CryptReleaseContext(provider, 0);
    return false;
  }
  ::EnterCriticalSection(&lock_);
  // The old pair is released under the lock, so Sign never uses handles that are already
  // destroyed.
  ReleaseKey();
  provider_ = provider;
  key_ = key;
  ::LeaveCriticalSection(&lock_);
  return true;
}

std::string BatchSigner::Sign(const std::string& body) {
  std::string header;
  ::EnterCriticalSection(&lock_);
  HCRYPTHASH hash = 0;
  if (key_ && ::CryptCreateHash(provider_, kSha256, 0, 0, &hash)) {
    DWORD size = 0;
    if (::CryptHashData(hash, reinterpret_cast<const BYTE*>(body.data()),
                        static_cast<DWORD>(body.size()), 0) &&
        ::CryptSignHashW(hash, AT_KEYEXCHANGE, nullptr, 0, nullptr, &size) && size > 0) {
      std::string signature(size, '\0');
      if (::CryptSignHashW(hash, AT_KEYEXCHANGE, nullptr, 0, reinterpret_cast<BYTE*>(&signature[0]),
                           &size)) {
        // The second call may report fewer bytes than the first, so the string is cut to match.
        signature.resize(size);
        // The platform gives the signature least significant byte first.
        std::string big_endian(signature.rbegin(), signature.rend());
        header = "rsa-sha256 " + Base64Encode(big_endian);
      }
    }
    ::CryptDestroyHash(hash);
  }
  ::LeaveCriticalSection(&lock_);
  return header;
}

}  // namespace zav
