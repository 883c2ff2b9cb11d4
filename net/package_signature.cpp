#include "net/package_signature.h"

#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "core/support/scoped_handle.h"

namespace tavrin {
namespace {

// WINTRUST_ACTION_GENERIC_VERIFY_V2, spelled out so that no GUID library is linked.
GUID kGenericVerifyV2 = {0x00aac56b, 0xcd44, 0x11d0, {0x8c, 0xc2, 0x00, 0xc0, 0x4f, 0xc2, 0x95, 0xee}};

constexpr DWORD kNameChars = 512;  // the signer's display name, characters

using WinVerifyTrustFn = LONG(WINAPI*)(HWND, GUID*, LPVOID);
using ProvDataFromStateDataFn = CRYPT_PROVIDER_DATA*(WINAPI*)(HANDLE);
using ProvSignerFromChainFn = CRYPT_PROVIDER_SGNR*(WINAPI*)(CRYPT_PROVIDER_DATA*, DWORD, BOOL,
                                                           DWORD);
using CertGetNameStringWFn = DWORD(WINAPI*)(PCCERT_CONTEXT, DWORD, DWORD, void*, LPWSTR, DWORD);

// A system library by its full path in the system folder: never one a download folder or the
// current folder could supply.
HMODULE LoadSystemLibrary(const wchar_t* name) {
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return nullptr;
  std::wstring path(folder, length);
  if (path.back() != L'\\')
    path += L'\\';
  path += name;
  return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)))
                : nullptr;
}

// The trust functions, loaded once and kept for the life of the process: unloading wintrust
// while crypt32 keeps state it handed out is not safe, and a check may run on any thread.
struct TrustApi {
  WinVerifyTrustFn verify = nullptr;
  ProvDataFromStateDataFn provider_data = nullptr;
  ProvSignerFromChainFn signer_of = nullptr;
  CertGetNameStringWFn name_of = nullptr;  // may be null: the signer's name is then unknown

  bool usable() const { return verify && provider_data && signer_of; }
};

const TrustApi& Trust() {
  static const TrustApi api = [] {
    TrustApi loaded;
    HMODULE wintrust = LoadSystemLibrary(L"wintrust.dll");
    HMODULE crypt32 = LoadSystemLibrary(L"crypt32.dll");
    loaded.verify = Lookup<WinVerifyTrustFn>(wintrust, "WinVerifyTrust");
    loaded.provider_data = Lookup<ProvDataFromStateDataFn>(wintrust, "WTHelperProvDataFromStateData");
    loaded.signer_of = Lookup<ProvSignerFromChainFn>(wintrust, "WTHelperGetProvSignerFromChain");
    loaded.name_of = Lookup<CertGetNameStringWFn>(crypt32, "CertGetNameStringW");
    return loaded;
  }();
  return api;
}

std::wstring SignerName(const TrustApi& api, PCCERT_CONTEXT certificate) {
  if (!api.name_of)
    return std::wstring();
  wchar_t name[kNameChars] = {};
  const DWORD length =
      api.name_of(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, kNameChars);
  return length > 1 && length <= kNameChars ? std::wstring(name, length - 1) : std::wstring();
}

// True when `file` is the file at `path` now (same volume and file index): the check reads the
// handle, and a handle that no longer names the file at the path (moved or replaced away, or a
// handle value reused after someone closed it) must not vouch for what the path will run.
bool IsFileAtPath(HANDLE file, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION held = {}, named = {};
  if (!::GetFileInformationByHandle(file, &held))
    return false;
  ScopedFileHandle by_name(::CreateFileW(path.c_str(), 0,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!by_name.valid() || !::GetFileInformationByHandle(by_name.get(), &named))
    return false;
  return held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
}

}  // namespace

const char* SignatureOutcomeName(SignatureOutcome outcome) {
  switch (outcome) {
    case SignatureOutcome::kNotPinned:
      return "not pinned";
    case SignatureOutcome::kAccepted:
      return "accepted";
    case SignatureOutcome::kNoSignature:
      return "no signature";
    case SignatureOutcome::kInvalidSignature:
      return "invalid signature";
    case SignatureOutcome::kUnpinnedPublisher:
      return "publisher not pinned";
    case SignatureOutcome::kNoSigner:
      return "no signer certificate";
    case SignatureOutcome::kUnavailable:
      return "check unavailable";
  }
  return "check unavailable";
}

PublisherCheck CheckPackagePublisher(HANDLE file, const std::wstring& path,
                                     const std::vector<PublisherKey>& pins) {
  PublisherCheck check;
  if (pins.empty()) {
    check.outcome = SignatureOutcome::kNotPinned;
    return check;
  }
  check.outcome = SignatureOutcome::kUnavailable;
  if (!file || file == INVALID_HANDLE_VALUE || !IsFileAtPath(file, path))
    return check;
  const TrustApi& api = Trust();
  if (!api.usable())
    return check;

  WINTRUST_FILE_INFO file_info = {};
  file_info.cbStruct = sizeof(file_info);
  file_info.pcwszFilePath = path.c_str();
  file_info.hFile = file;  // the open file is what is checked
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file_info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  // No revocation check and no retrieval from the network: the installer may be offline, and
  // the pin, not a revocation list, says whose package runs.
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
  HWND no_user = reinterpret_cast<HWND>(INVALID_HANDLE_VALUE);
  const LONG status = api.verify(no_user, &kGenericVerifyV2, &data);

  PublisherKey key{};
  bool have_key = false;
  if (data.hWVTStateData) {
    CRYPT_PROVIDER_DATA* provider = api.provider_data(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? api.signer_of(provider, 0, FALSE, 0) : nullptr;
    if (signer && signer->csCertChain > 0 && signer->pasCertChain &&
        signer->pasCertChain[0].pCert) {
      PCCERT_CONTEXT certificate = signer->pasCertChain[0].pCert;
      have_key = PublisherKeyOfCertificate(certificate->pbCertEncoded,
                                           certificate->cbCertEncoded, &key);
      if (have_key)
        check.signer_key = PublisherKeyHex(key);
      check.signer = SignerName(api, certificate);
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    api.verify(no_user, &kGenericVerifyV2, &data);
  }

  check.trust_status = status;
  if (!IsFileAtPath(file, path)) {
    check.outcome = SignatureOutcome::kUnavailable;
    return check;
  }
  if (status == static_cast<LONG>(TRUST_E_NOSIGNATURE))
    check.outcome = SignatureOutcome::kNoSignature;
  else if (status != 0)
    check.outcome = SignatureOutcome::kInvalidSignature;
  else if (!have_key)
    check.outcome = SignatureOutcome::kNoSigner;
  else if (!IsPinnedPublisher(pins, key))
    check.outcome = SignatureOutcome::kUnpinnedPublisher;
  else
    check.outcome = SignatureOutcome::kAccepted;
  return check;
}

PublisherCheck CheckPackagePublisher(const std::wstring& path,
                                     const std::vector<PublisherKey>& pins) {
  if (pins.empty())
    return CheckPackagePublisher(nullptr, path, pins);
  ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return CheckPackagePublisher(file.get(), path, pins);
}

}  // namespace tavrin
