// SPDX-License-Identifier: MIT
// Tests of the XML parser used from several threads at once: each parse sees
// its own input, its own diagnostics and the same refusal of external
// entities, from the very first parse of the process on, from copies and
// from sources with common names, whose dictionary each thread keeps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ParseHelpers.h"
#include "QELIXMLDOMDocumentBuilder.h"

namespace {

using miravex_test::Describe;
using miravex_test::ParseText;

// Keeps the line of the last fatal error reported to it.
class FatalLineHandler : public QELISAXErrorHandler {
 public:
  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELISAXErrorHandler>(this, IID_QELISAXErrorHandler, iid, object);
  }
  long warning(const QELUnicodeString&, int, int, const QELUnicodeString&) override { return S_OK; }
  long error(const QELUnicodeString&, int, int, const QELUnicodeString&) override { return S_OK; }
  long fatalError(const QELUnicodeString&, int line, int, const QELUnicodeString&) override {
    ++fatalErrors;
    lastFatalLine = line;
    return S_OK;
  }

  int fatalErrors = 0;
  int lastFatalLine = 0;
};

// Whether `text` parses, from a copy or with `commonNames`, to `expected`.
bool ParsesTo(const std::string& text, const char* const* commonNames,
              const std::string& expected) {
  QELIDOMDocument_var document;
  const QELISAXErrorHandler_var noHandler(nullptr);
  if (ParseText(text, document, noHandler, nullptr, commonNames) != S_OK) return false;
  return Describe(*document) == expected;
}

TEST(XMLParserThreadsTest, ParsesOnSeveralThreadsAtOnce) {
  static constexpr const char* kCommonNames[] = {"r", "c", "t", nullptr};
  const std::string secretPath =
      testing::TempDir() + "xml_parser_threads_" + std::to_string(getpid()) + ".txt";
  const std::string secret = "secret-that-no-parse-may-load";
  std::ofstream(secretPath) << secret;
  constexpr int kThreads = 6;
  constexpr int kRounds = 30;
  std::atomic<int> waiting{kThreads};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string id = std::to_string(t);
      const std::string good = "<!DOCTYPE r [<!ENTITY e \"" + id + "\">]><r t=\"&e;\"><c>" + id +
                               "</c><c>&e;&e;</c></r>";
      const std::string expected =
          "<r t=\"" + id + "\"><c>\"" + id + "\"</c><c>\"" + id + id + "\"</c></r>";
      // Of the common names alone.
      const std::string common = "<r t=\"" + id + "\"><c>" + id + "</c></r>";
      const std::string commonExpected = "<r t=\"" + id + "\"><c>\"" + id + "\"</c></r>";
      // The error is on line t + 2, so each thread knows which is its own.
      const std::string bad =
          "<r>" + std::string(static_cast<std::size_t>(t) + 1, '\n') + "<a></r>";
      const std::string external =
          "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secretPath + "\">]><r>&e;</r>";

      auto* handler = new FatalLineHandler;
      QELISAXErrorHandler_var handlerVar(handler);
      handler->Release();

      // Every thread's first parse starts together, the process's first too
      // when this test runs alone.
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        QELIDOMDocument_var document;
        if (!ParsesTo(good, nullptr, expected)) ++wrong;
        if (!ParsesTo(good, kCommonNames, expected)) ++wrong;
        if (!ParsesTo(common, kCommonNames, commonExpected)) ++wrong;

        const int before = handler->fatalErrors;
        if (ParseText(bad, document, handlerVar) != E_FAIL) ++wrong;
        if (handler->fatalErrors == before || handler->lastFatalLine != t + 2) ++wrong;

        if (ParseText(external, document) == S_OK &&
            Describe(*document).find(secret) != std::string::npos) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  unlink(secretPath.c_str());
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
