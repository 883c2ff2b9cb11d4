// The exported functions of our analytics library "Zav.dll", the run-as-user library
// "Sobrik.dll" and the user-id library "FennickUID.dll": the contract between the installer and
// those components. All texts are narrow, zero-terminated; every function uses the C calling
// convention.
#pragma once

#include <cstdint>

#define ZAVAPI __cdecl

extern "C" {

// Called by the library when the process crashes, with an exception code and the wide path of
// the dump file it wrote.
typedef void(ZAVAPI* ZavCrashCallback)(int32_t code, const wchar_t* dump_path);

typedef int32_t(ZAVAPI* zavCreate_t)(void** handle);                                 // 0 = ok
typedef int32_t(ZAVAPI* zavSetApplyKey_t)(const char* app_id, const char* app_key);  // 0 = ok
typedef int32_t(ZAVAPI* zavSetMidVersion_t)(int32_t version);
typedef int32_t(ZAVAPI* zavSetAppInfo_t)(const char* app_name, int32_t, int32_t);  // 0 = ok
typedef int32_t(ZAVAPI* zavSetPubCertificate_t)(const char* public_key);
typedef int32_t(ZAVAPI* zavSetPriCcertificate_t)(const char* private_key);
typedef int32_t(ZAVAPI* zavEnableSandbox_t)(int32_t enable);
typedef int32_t(ZAVAPI* zavEnableCrashReport_t)(ZavCrashCallback callback, void* context);
typedef int32_t(ZAVAPI* zavFree_t)(void* handle);
typedef int32_t(ZAVAPI* zavSetHostInfo_t)(const char* host, int32_t port);  // 0 = ok
typedef int32_t(ZAVAPI* zavSetSensorUrl_t)(const char* path);               // 0 = ok
typedef int32_t(ZAVAPI* zavSetNetProtocol_t)(int32_t protocol);
typedef int32_t(ZAVAPI* zavSetURLVersion_t)(const char* version);

// Records: type 1 start, 2 click, 4 run, 6 event.
typedef int32_t(ZAVAPI* zavCLTCreate_t)(void* handle, int32_t type, void** record);  // 0 = ok
typedef int32_t(ZAVAPI* zavCLTSensorWriteEvent_t)(void* record, const char* name, int32_t sequence);
typedef int32_t(ZAVAPI* zavCLTSensorWriteIntProperties_t)(void* record,
                                                          const char* key,
                                                          int32_t value);
typedef int32_t(ZAVAPI* zavCLTSensorWriteBoolProperties_t)(void* record,
                                                           const char* key,
                                                           uint8_t value);
typedef int32_t(ZAVAPI* zavCLTSensorWriteStringProperties_t)(void* record,
                                                             const char* key,
                                                             const char* value);
typedef int32_t(ZAVAPI* zavCLTWriteInt_t)(void* record, int32_t field, int32_t value);
typedef int32_t(ZAVAPI* zavCLTWriteData_t)(void* record,
                                           int32_t field,
                                           const void* bytes,
                                           int32_t length);
typedef int32_t(ZAVAPI* zavCLTCommit_t)(void* record);  // delivers the record
typedef int32_t(ZAVAPI* zavCLTFree_t)(void* record);

// Utilities. Buffers returned by the first two are freed with zavDataFree.
typedef char*(ZAVAPI* zavBuildHttpData_t)(int32_t number,
                                          const char* bytes,
                                          int32_t length,
                                          int32_t* out_length,
                                          int32_t reserved,
                                          const char* version);
typedef char*(ZAVAPI* zavDecryptData_t)(const char* bytes, int32_t length, int32_t* out_length);
typedef void(ZAVAPI* zavDataFree_t)(void* buffer);
typedef const char*(ZAVAPI* zavMid_t)();
typedef const char*(ZAVAPI* zavMidEx_t)(int32_t variant);
typedef int32_t(ZAVAPI* zavOpenUrl_t)(const char* url);

// Sobrik.dll: starts `target` as the logged-on, non-elevated user.
typedef int32_t(
    ZAVAPI* ShellExecAsUser_t)(const char* verb, const char* target, const char* parameters,
                               int32_t, int32_t);

// FennickUID.dll: writes a zero-terminated id of at most 32 characters into `buffer`
// (`size` bytes, at least 33); returns 0 on success.
typedef int32_t(ZAVAPI* GetFennickUID_t)(char* buffer, int32_t size);

}  // extern "C"
