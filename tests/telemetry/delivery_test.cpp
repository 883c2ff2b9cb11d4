// Reports travelling from the reporter through our analytics library to the collector of the
// local services (fixture telemetry_services), checked against the event catalogue.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/support/file_system.h"
#include "telemetry/event_catalogue.h"
#include "telemetry/logger_server_impl.h"
#include "tests/telemetry/telemetry_test_util.h"

namespace tavrin {
namespace {

using testing::Collected;
using testing::TempFolder;

// Upper bound for records to reach the collector, and a longer one for a whole child program run.
constexpr DWORD kDeliveryWaitMs = 30000;
constexpr DWORD kProgramWaitMs = 120000;

// Every record matches the catalogue and came in a batch signed with the deployment's key.
void ExpectInCatalogue(const std::vector<Collected>& records) {
  // An ASSERT failure here returns only from this helper, so the calling test goes on with its
  // later checks.
  for (const auto& item : records) {
    EXPECT_EQ(item.signature, "valid") << item.id;
    ASSERT_TRUE(item.parse_error.empty()) << item.id << ": " << item.parse_error;
    const CatalogueVerdict verdict = CheckRecord(item.parsed);
    EXPECT_TRUE(verdict.ok) << item.id << ": " << verdict.detail;
  }
}

// Type 6 marks named event records. Returns the first match, a pointer into `records` that stays
// valid only while that vector lives.
const Collected* FindEvent(const std::vector<Collected>& records, const std::string& name) {
  for (const auto& item : records) {
    if (item.parsed.type == 6 && item.parsed.event == name)
      return &item;
  }
  return nullptr;
}

// A run, start or click record whose data field `id` holds `text` (or, for int fields, `number`).
const Collected* FindFields(const std::vector<Collected>& records,
                            int32_t type,
                            int32_t int_id,
                            int64_t number,
                            int32_t data_id,
                            const std::string& text) {
  // Only records of the requested type are looked at; every field of the record is scanned.
  for (const auto& item : records) {
    if (item.parsed.type != type)
      continue;
    // An id of 0 drops that condition, so its flag starts true. For example, FindFields(records,
    // 2, 0, 0, 10, "0003") asks for a click whose field 10 holds "0003" and no int field at all.
    bool has_int = int_id == 0, has_text = data_id == 0;
    for (const auto& f : item.parsed.fields) {
      has_int |= f.is_int && f.id == int_id && f.int_value == number;
      has_text |= !f.is_int && f.id == data_id && f.data == text;
    }
    if (has_int && has_text)
      return &item;
  }
  return nullptr;
}

// The records of the session whose pSoftInstall carries `tag`, once `count` of them arrived.
std::vector<Collected> WaitForSession(const std::string& tag, size_t count) {
  // Filters twice: once inside the predicate, on each snapshot, and once on the snapshot the wait
  // returns, which is what the caller gets.
  return testing::SessionOf(testing::WaitForCollected(
                                [&](const std::vector<Collected>& all) {
                                  return testing::SessionOf(all, "soft_package_name", tag).size() >=
                                         count;
                                },
                                kDeliveryWaitMs),
                            "soft_package_name", tag);
}

class Delivery : public ::testing::Test {
 protected:
  // Puts the collector back to its default scenario, then builds a reporter on the full archive
  // with its Zav cache folder inside this test's temporary folder.
  void SetUp() override {
    ASSERT_TRUE(testing::SetCollectorScenario("", true))
        << "collector of the fixture is not listening";
    reporter_ = std::make_unique<CLoggerServer>(testing::ArchiveModule(L"analytics_archive_full"),
                                                folder_.path() + L"\\Zav\\");
    ASSERT_EQ(reporter_->preparation_failure(), "");
  }
  // Restores the default scenario so that a delay or status one test sets does not reach the next.
  void TearDown() override { testing::SetCollectorScenario("", true); }

  void SendSoftInstall(const std::string& tag) { SendSoftInstall(*reporter_, tag); }
  // Static, so tests that build their own reporter send the same five-property event. The key set
  // twice is expected to keep its first value, true.
  static void SendSoftInstall(CLoggerServer& reporter, const std::string& tag) {
    reporter.ClearProperties();
    reporter.SetBoolProperty("is_first_install", true);
    reporter.SetBoolProperty("is_first_install", false);  // the first value stays
    reporter.SetStringProperty("soft_package_name", tag);
    reporter.SetIntProperty("download_time", 42);
    reporter.SetStringProperty("parent_app_name", "explorer.exe");
    reporter.SetStringProperty("install_type", "安装器");
    ASSERT_TRUE(reporter.SendEvent("pSoftInstall"));
  }

  // Declared before reporter_, so the reporter is destroyed first and the folder it writes into
  // still exists while it does so.
  TempFolder folder_;
  std::unique_ptr<CLoggerServer> reporter_;
};

// Five records are expected under the tag: the install, the click, the run record, the repeated
// install and vSoftDump.
TEST_F(Delivery, EventsClicksAndRunRecordsArriveWithTheirFields) {
  const std::string tag = testing::UniqueTag("fields");
  SendSoftInstall(tag);
  ASSERT_TRUE(reporter_->SendClick("0003", "0001", ""));
  // A missing file attaches nothing; an existing one is attached by its path.
  const std::wstring dump = folder_ / L"crash.dmp";
  ASSERT_TRUE(testing::WriteFileBytes(dump, "MDMP"));
  // Of the three attachments only the existing dump is expected to arrive, as the single field 55
  // checked below.
  ASSERT_TRUE(reporter_->SendRunRecord(1, "0001", "0001", "", "",
                                       {"C:\\no\\such\\file.dmp", "", testing::Narrow(dump)}));
  // An event sent without a clear carries the previous event's properties.
  ASSERT_TRUE(reporter_->SendEvent("pSoftInstall"));
  reporter_->ClearProperties();
  ASSERT_TRUE(reporter_->SendEvent("vSoftDump"));

  const std::vector<Collected> records = WaitForSession(tag, 5);
  ASSERT_EQ(records.size(), 5u);
  ExpectInCatalogue(records);

  const Collected* install = FindEvent(records, "pSoftInstall");
  ASSERT_NE(install, nullptr);
  const auto& p = install->parsed.properties;
  // Integers, then booleans, then strings, each in key order.
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0].key, "download_time");
  EXPECT_EQ(p[0].int_value, 42);
  EXPECT_EQ(p[1].key, "is_first_install");
  EXPECT_TRUE(p[1].bool_value) << "the first value of a key is sent";
  EXPECT_EQ(p[2].key, "install_type");
  EXPECT_EQ(p[2].text, "安装器");
  EXPECT_EQ(p[3].key, "parent_app_name");
  EXPECT_EQ(p[4].key, "soft_package_name");

  // Adding the bool counts the records that match.
  int installs = 0;
  for (const auto& item : records)
    installs += item.parsed.type == 6 && item.parsed.event == "pSoftInstall" &&
                item.parsed.properties.size() == 5;
  EXPECT_EQ(installs, 2) << "the repeated event carries the same five properties";

  // A run record (type 4) whose field 50 holds the 1 passed first to SendRunRecord, and whose
  // field 55 holds the dump's path.
  const Collected* crash = FindFields(records, 4, 50, 1, 55, testing::Narrow(dump));
  ASSERT_NE(crash, nullptr);
  int files = 0;
  for (const auto& f : crash->parsed.fields)
    files += f.id == 55;
  EXPECT_EQ(files, 1);
  // The click record (type 2), with the first argument of SendClick in field 10.
  EXPECT_NE(FindFields(records, 2, 0, 0, 10, "0003"), nullptr);

  // Sequence numbers: Unix seconds modulo 10 000 000 times 100 plus the counter modulo 100.
  const Collected* dump_event = FindEvent(records, "vSoftDump");
  ASSERT_NE(dump_event, nullptr);
  // Only named events move the counter: install 0, repeated install 1, vSoftDump 2. With 1234567
  // seconds left after the modulo, the dump's sequence would be 123456702. The tolerance of 2
  // seconds allows for the record's time and its sequence being taken in different seconds.
  EXPECT_EQ(install->parsed.sequence % 100, 0);
  EXPECT_EQ(dump_event->parsed.sequence % 100, 2);
  const int64_t seconds = dump_event->record["time"].asInt64() % 10000000;
  EXPECT_LE(std::llabs(dump_event->parsed.sequence / 100 - seconds), 2);
}

// A reporter used at once, while its library is still being prepared, loses nothing and keeps
// the order of its records and of their sequence numbers.
TEST_F(Delivery, RecordsSentWhileTheLibraryIsPreparedArriveInOrder) {
  // A reporter of its own that is used at once, with no wait for its preparation to end.
  TempFolder folder;
  CLoggerServer fresh(testing::ArchiveModule(L"analytics_archive_full"), folder / L"Zav\\");
  const std::string tag = testing::UniqueTag("early");
  SendSoftInstall(fresh, tag);
  EXPECT_TRUE(fresh.SendClick("0003", "0001", ""));
  EXPECT_TRUE(fresh.SendEvent("pSoftInstall"));
  EXPECT_EQ(fresh.preparation_failure(), "");

  const std::vector<Collected> records = WaitForSession(tag, 3);
  ASSERT_EQ(records.size(), 3u);
  ExpectInCatalogue(records);
  // Only named events are collected here: they must arrive with counters 0 then 1, and the click
  // carries none.
  std::vector<int64_t> sequences;
  for (const auto& item : records) {
    if (item.parsed.type == 6)
      sequences.push_back(item.parsed.sequence % 100);
  }
  EXPECT_EQ(sequences, (std::vector<int64_t>{0, 1}));
  EXPECT_NE(FindFields(records, 2, 0, 0, 10, "0003"), nullptr);
}

TEST_F(Delivery, ReleaseStopsDeliveryAndInitResumesIt) {
  const std::string tag = testing::UniqueTag("release");
  SendSoftInstall(tag);
  ASSERT_TRUE(reporter_->ReleaseAnalytics());
  reporter_->ClearProperties();
  reporter_->SetBoolProperty("choose_join_plan", false);
  // After the release nothing is sent, and the counter stays at the single install counted before
  // it.
  EXPECT_FALSE(reporter_->SendEvent("vJoinPlan"));
  EXPECT_EQ(reporter_->event_counter(), 1u);

  // A reinitialised library works again, under a session of its own.
  reporter_->InitAnalytics();
  const std::string after = testing::UniqueTag("reinit");
  SendSoftInstall(after);
  reporter_->ClearProperties();
  ASSERT_TRUE(reporter_->SendEvent("vSoftDump"));
  const std::vector<Collected> all = testing::WaitForCollected(
      [&](const std::vector<Collected>& records) {
        return testing::SessionOf(records, "soft_package_name", after).size() >= 2;
      },
      kDeliveryWaitMs);
  // Only the install sent before the release arrived under the first tag.
  const std::vector<Collected> released = testing::SessionOf(all, "soft_package_name", tag);
  ASSERT_EQ(released.size(), 1u) << "delivered before the release, nothing after it";
  EXPECT_EQ(released[0].parsed.event, "pSoftInstall");
  const std::vector<Collected> resumed = testing::SessionOf(all, "soft_package_name", after);
  ASSERT_EQ(resumed.size(), 2u);
  // The reinitialised library reports under a different session.
  EXPECT_NE(resumed[0].session, released[0].session);
  EXPECT_EQ(resumed[0].parsed.sequence % 100, 1) << "the counter did not grow while released";
  ExpectInCatalogue(resumed);
}

// Declining the experience plan releases the library while the collector accepts connections and
// never answers (the library then waits for its queued records): the window's thread goes on
// answering its messages all along. A helper thread sends the window message after message, each
// allowed a generous second; none may go unanswered until the release has ended.
TEST_F(Delivery, ReleaseNeverHoldsTheWindowThread) {
  // The collector holds each reply for 60 seconds, twice the 30-second limit of the waiting loop
  // below.
  ASSERT_TRUE(testing::SetCollectorScenario(R"({"delay_ms": 60000})", true));
  // A message-only window owned by the test thread; its messages are handled only while this
  // thread pumps.
  HWND window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::atomic<int> missed{0};
  std::atomic<bool> pinger_done{false};
  // SendMessageTimeoutW waits up to a second for the test thread to process WM_NULL; a zero return
  // counts as a missed message.
  std::thread pinger([&] {
    while (!stop.load()) {
      DWORD_PTR result = 0;
      if (::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result))
        ++answered;
      else
        ++missed;
      ::Sleep(10);
    }
    pinger_done = true;
  });
  // Drains the queue; PeekMessageW also delivers messages sent from other threads, such as the
  // pinger's.
  const auto pump = [] {
    MSG msg{};
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  };
  // What the controller does on the window's thread when the plan is declined.
  const std::string tag = testing::UniqueTag("declined");
  SendSoftInstall(tag);
  reporter_->ClearProperties();
  reporter_->SetBoolProperty("choose_join_plan", false);
  EXPECT_TRUE(reporter_->SendEvent("vJoinPlan"));
  pump();
  EXPECT_TRUE(reporter_->ReleaseAnalytics());
  EXPECT_FALSE(reporter_->SendEvent("vSoftDump")) << "nothing reaches the library after release";
  // Read at once, without waiting. False right after the release means the release is still going
  // on elsewhere.
  const bool released_elsewhere = !reporter_->WaitUntilIdle(0);
  // Back to the messages while the library waits for the silent collector.
  const DWORD start = ::GetTickCount();
  // Unsigned tick arithmetic keeps the 30-second limit right across a counter wrap.
  // MsgWaitForMultipleObjects with no handles sleeps up to 20 ms, or less if input arrives.
  while (!reporter_->WaitUntilIdle(0) && ::GetTickCount() - start < 30000) {
    pump();
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  stop = true;
  while (!pinger_done.load()) {  // the last message may still be on its way
    pump();
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  pinger.join();
  EXPECT_TRUE(released_elsewhere) << "the release ran on the window's thread";
  EXPECT_TRUE(reporter_->WaitUntilIdle(0)) << "the release never ended";
  EXPECT_EQ(missed.load(), 0) << "messages went unanswered while the library was released";
  EXPECT_GT(answered.load(), 0);
  std::printf("window answered %d messages while the library was released\n", answered.load());
  ::DestroyWindow(window);
}

TEST_F(Delivery, EventsComposedOnSeveralThreadsDoNotMix) {
  const std::string tag = testing::UniqueTag("threads");
  SendSoftInstall(tag);
  // 4 threads sending 30 events each, all composing properties on the one shared reporter.
  constexpr int kThreads = 4;
  constexpr int kEvents = 30;
  std::atomic<int> sent{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEvents; ++i) {
        reporter_->ClearProperties();
        reporter_->SetStringProperty("network_type", t % 2 ? "网络代理" : "DNS解析");
        reporter_->SetIntProperty("conn_type", t);
        reporter_->SetStringProperty("host_name", "thread-" + std::to_string(t));
        sent += reporter_->SendEvent("vNetworkCheck");
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  ASSERT_EQ(sent.load(), kThreads * kEvents);

  // 121 records: the opening install plus 4 × 30 network checks.
  const std::vector<Collected> records = WaitForSession(tag, 1 + kThreads * kEvents);
  ASSERT_EQ(records.size(), 1u + kThreads * kEvents);
  ExpectInCatalogue(records);
  for (const auto& item : records) {
    if (item.parsed.event != "vNetworkCheck")
      continue;
    ASSERT_EQ(item.parsed.properties.size(), 3u);
    // conn_type is the only int property, so it sorts first, and it names the thread whose
    // host_name and network_type must go with it.
    const int64_t t = item.parsed.properties[0].int_value;
    EXPECT_EQ(testing::StringProperty(item, "host_name"), "thread-" + std::to_string(t));
    EXPECT_EQ(testing::StringProperty(item, "network_type"), t % 2 ? "网络代理" : "DNS解析");
  }
}

// The start-up road: a program that reports as start-up does, through the process-wide
// reporter and the archive it carries, and ends normally.
TEST(DeliveryOfAProgram, StartUpReportsReachTheCollector) {
  ASSERT_TRUE(testing::SetCollectorScenario("", true));
  const std::string tag = testing::UniqueTag("startup");
  // The child program is given its mode and the tag; a run counts only if it ended within the
  // limit.
  const testing::ProgramRun run =
      testing::RunProgram(L"reporter_probe.exe", L"startup " + Utf8ToWide(tag), kProgramWaitMs);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_NE(run.output.find("failure=\nsent=1"), std::string::npos) << run.output;

  // Everything was queued before the program ended; the release at exit delivered it.
  const std::vector<Collected> records =
      testing::SessionOf(testing::ReadCollected(), "soft_package_name", tag);
  ASSERT_EQ(records.size(), 5u) << run.output;
  ExpectInCatalogue(records);
  EXPECT_NE(FindEvent(records, "pSoftInstall"), nullptr);
  // The start record: type 1 with field 1 equal to 1, and no text condition.
  EXPECT_NE(FindFields(records, 1, 1, 1, 0, ""), nullptr) << "the start record";
  // Run records of kind 4: one names the started file in field 53, the exit one holds "0002" in
  // field 52.
  EXPECT_NE(FindFields(records, 4, 50, 4, 53, tag + ".exe"), nullptr)
      << "the run record of the start";
  EXPECT_NE(FindFields(records, 4, 50, 4, 52, "0002"), nullptr) << "the run record of the exit";
  const Collected* quit = FindEvent(records, "vSoftQuit");
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(testing::StringProperty(*quit, "event_name"), "软件退出");
}

TEST(DeliveryOfAProgram, CrashLeavesADumpTwoRunRecordsAndTwoEvents) {
  ASSERT_TRUE(testing::SetCollectorScenario("", true));
  TempFolder folder;
  const std::wstring cache = folder.path() + L"\\Zav\\";
  const std::string tag = testing::UniqueTag("crash");
  // The cache folder is quoted on the command line, since the temporary path may contain spaces.
  const testing::ProgramRun run = testing::RunProgram(
      L"reporter_probe.exe", L"crash \"" + folder.path() + L"\\Zav\" " + Utf8ToWide(tag),
      kProgramWaitMs);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << run.output;

  std::wstring dump;
  // If several dumps match, the last one listed is used.
  for (const auto& entry : ListFolder(cache)) {
    if (entry.name.find(L"zav_crash_") == 0 && FileExtension(entry.name) == L".dmp")
      dump = cache + entry.name;
  }
  ASSERT_FALSE(dump.empty()) << "no dump in the cache folder";
  EXPECT_EQ(testing::ReadFileBytes(dump).substr(0, 4), "MDMP");

  const std::vector<Collected> records = WaitForSession(tag, 5);
  ASSERT_EQ(records.size(), 5u) << "the crash records left with the process";
  ExpectInCatalogue(records);
  const Collected* crash = FindFields(records, 4, 50, 1, 55, testing::Narrow(dump));
  EXPECT_NE(crash, nullptr) << "run record of kind 1 with the dump attached";
  EXPECT_NE(FindFields(records, 4, 50, 4, 52, "0002"), nullptr);
  const Collected* dumped = FindEvent(records, "vSoftDump");
  ASSERT_NE(dumped, nullptr);
  EXPECT_TRUE(dumped->parsed.properties.empty());
  const Collected* quit = FindEvent(records, "vSoftQuit");
  ASSERT_NE(quit, nullptr);
  ASSERT_EQ(quit->parsed.properties.size(), 1u);
  EXPECT_EQ(testing::StringProperty(*quit, "event_name"), "软件崩溃");
  // Order of the crash callback: kind 1, kind 4, vSoftDump, vSoftQuit.
  EXPECT_EQ(&records[1], crash);
  // An empty field list gives -1, which fails the comparison instead of reading out of range.
  EXPECT_EQ(records[2].parsed.fields.empty() ? -1 : records[2].parsed.fields[0].int_value, 4);
  EXPECT_EQ(records[3].parsed.event, "vSoftDump");
  EXPECT_EQ(records[4].parsed.event, "vSoftQuit");
}

TEST(DeliveryOfAProgram, SpoolSurvivesACollectorThatIsDown) {
  TempFolder folder;
  const std::wstring cache = folder.path() + L"\\Zav\\";
  const std::string first = testing::UniqueTag("down-1");
  const std::string second = testing::UniqueTag("down-2");
  // The collector is down and the scenario's second argument is false, so both runs can only leave
  // their records in the spool.
  ASSERT_TRUE(testing::SetCollectorScenario("{\"down\": true}", false));
  for (const std::string& tag : {first, second}) {
    const testing::ProgramRun run = testing::RunProgram(
        L"reporter_probe.exe", L"event \"" + folder.path() + L"\\Zav\" " + Utf8ToWide(tag),
        kProgramWaitMs);
    ASSERT_TRUE(run.ended);
    EXPECT_NE(run.output.find("sent=1"), std::string::npos) << run.output;
  }
  const std::string spool = testing::ReadFileBytes(cache + L"zav_spool.jsonl");
  EXPECT_NE(spool.find(first), std::string::npos) << "kept for the next run";
  EXPECT_NE(spool.find(second), std::string::npos);
  // Nothing from the first run reached the collector.
  EXPECT_TRUE(testing::SessionOf(testing::ReadCollected(), "soft_package_name", first).empty());

  // The next run delivers what the earlier ones left.
  ASSERT_TRUE(testing::SetCollectorScenario("", true));
  const std::string third = testing::UniqueTag("down-3");
  const testing::ProgramRun run = testing::RunProgram(
      L"reporter_probe.exe",
      L"event \"" + folder.path() + L"\\Zav\" " + Utf8ToWide(third) + L" release", kProgramWaitMs);
  ASSERT_TRUE(run.ended);
  const std::vector<Collected> all = testing::WaitForCollected(
      [&](const std::vector<Collected>& records) {
        return !testing::SessionOf(records, "soft_package_name", first).empty() &&
               !testing::SessionOf(records, "soft_package_name", second).empty();
      },
      kDeliveryWaitMs);
  for (const std::string& tag : {first, second}) {
    const std::vector<Collected> left = testing::SessionOf(all, "soft_package_name", tag);
    ASSERT_EQ(left.size(), 1u) << tag;
    ExpectInCatalogue(left);  // signed too: the next run sends only once it holds the key
  }
}

TEST(DeliveryOfAProgram, ZavExeDeliversALeftoverSpool) {
  TempFolder folder;
  const std::wstring cache = folder.path() + L"\\Zav\\";
  const std::string tag = testing::UniqueTag("zavexe");
  // The collector refuses with status 503, so the record stays in the spool file.
  ASSERT_TRUE(testing::SetCollectorScenario("{\"status\": 503}", true));
  const testing::ProgramRun run = testing::RunProgram(
      L"reporter_probe.exe", L"event \"" + folder.path() + L"\\Zav\" " + Utf8ToWide(tag),
      kProgramWaitMs);
  ASSERT_TRUE(run.ended);
  ASSERT_NE(testing::ReadFileBytes(cache + L"zav_spool.jsonl").find(tag), std::string::npos)
      << "a refused batch stays in the spool";
  ASSERT_TRUE(testing::SetCollectorScenario("", true));

  const testing::ProgramRun tool = testing::RunProgram(
      L"..\\components\\Zav.exe", L"deliver \"" + folder.path() + L"\\Zav\"", kProgramWaitMs);
  ASSERT_TRUE(tool.ended);
  EXPECT_EQ(tool.exit_code, 0u) << tool.output;
  EXPECT_NE(tool.output.find("1 record(s) delivered, 0 left"), std::string::npos)
      << "[" << tool.output << "]";
  const std::vector<Collected> delivered =
      testing::SessionOf(testing::ReadCollected(), "soft_package_name", tag);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].signature, "missing") << "Zav.exe holds no key";
}

}  // namespace
}  // namespace tavrin
