// Delivery of spooled records to the collector: plain HTTP/1.1 POST of JSON batches.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "components/zav/record_json.h"
#include "components/zav/spool.h"

namespace zav {

constexpr size_t kBatchRecords = 100;
constexpr size_t kBatchBytes = 256 * 1024;
constexpr DWORD kConnectTimeoutMs = 3000;
constexpr DWORD kExchangeTimeoutMs = 10000;  // send and receive, each
constexpr size_t kMaxReplyBytes = 64 * 1024;

class BatchSigner;

using Headers = std::vector<std::pair<std::string, std::string>>;

// Posts `body` as application/json to the destination, with `headers` added; the HTTP status of
// the reply, 0 when there was none (no connection, time-out, garbage). Host names other than
// dotted addresses go through the system resolver. The caller has started Winsock.
int PostJson(const Destination& destination,
             const std::string& body,
             const Headers& headers,
             std::string* reply_body);

enum class PassResult { kEmpty, kFailed, kCancelled };

// Whether the collector refused a batch for good: a 4xx status other than 408 (time-out) and 429
// (too many requests). Sending the same batch again will not change its mind.
bool IsRefusedForGood(int status);

// Tries of a batch the collector refused for good are counted here between passes. After
// kRefusedBatchTries refusals of the batch at the spool's head, it is dropped: a record the
// collector never takes cannot hold back every later one.
constexpr int kRefusedBatchTries = 3;
struct RefusedBatch {
  std::string first_id;  // the first record of the refused batch
  int refusals = 0;
};

// Sends batches from the head of the spool until it is empty (kEmpty), a batch is not accepted
// (kFailed: the records stay for a later pass) or `cancel` is set between batches. Batches are
// signed when `signer` has a key (null: unsigned). With `refused`, a batch refused for good
// kRefusedBatchTries times is dropped and the pass goes on with the next one (`dropped` counts
// its records); without it every refusal ends the pass.
PassResult DeliverSpool(Spool* spool,
                        const std::string& sender,
                        BatchSigner* signer,
                        const std::atomic<bool>* cancel,
                        int* delivered,
                        RefusedBatch* refused = nullptr,
                        int* dropped = nullptr);

}  // namespace zav
