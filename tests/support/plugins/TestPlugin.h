// The test plug-in: an NPAPI plug-in that records every call the host makes
// into it, answers as the test tells it, and feeds its streams into sinks.
// Built into the host tests directly and, as ELF ".dll" files with version
// blocks, into the Windows CE tests (see TestPlugins.cmake).  The test
// reaches its control block through zvtp_control (an exported function).
#ifndef ZV_TESTS_SUPPORT_PLUGINS_TESTPLUGIN_H
#define ZV_TESTS_SUPPORT_PLUGINS_TESTPLUGIN_H

#include "platform/plugins/ZVNpapi.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct TestPluginControl {
  // One line per call into the plug-in, in order (guarded by `lock` for the
  // worker's calls).
  std::vector<std::string> log;
  std::mutex lock;

  // Answers.
  NPError initAnswer = NPERR_NO_ERROR;
  NPError newAnswer = NPERR_NO_ERROR;
  NPError newStreamAnswer = NPERR_NO_ERROR;
  uint16_t streamType = NP_NORMAL;
  std::deque<int32_t> readyAnswers;  // used first, one per call
  int32_t ready = 1 << 20;           // then this
  std::deque<int32_t> writeAnswers;  // overrides of what NPP_Write answers
  bool windowless = true;            // asks NPPVpluginWindowBool false in NPP_New

  // What the streams delivered, by URL, and the bytes' offsets seen.
  std::map<std::string, std::string> sinks;
  NPNetscapeFuncs *browser = nullptr;
  NPP lastInstance = nullptr;

  void add(const std::string &line) {
    std::lock_guard<std::mutex> guard(lock);
    log.push_back(line);
  }
  void reset() {
    std::lock_guard<std::mutex> guard(lock);
    log.clear();
    sinks.clear();
    readyAnswers.clear();
    writeAnswers.clear();
    initAnswer = newAnswer = newStreamAnswer = NPERR_NO_ERROR;
    streamType = NP_NORMAL;
    ready = 1 << 20;
    windowless = true;
  }
};

extern "C" {
TestPluginControl *zvtp_control();
// From any thread: queues `count` asynchronous calls, each logging
// "async <n>".
void zvtp_queueAsync(NPP npp, int count);
// Runs `count` asynchronous calls from a new thread and waits for it.
void zvtp_queueAsyncFromWorker(NPP npp, int count);
// A timer function that logs "timer <id>".
void zvtp_timer(NPP npp, uint32_t id);
NPError ZV_NP_CALL NP_GetEntryPoints(NPPluginFuncs *functions);
NPError ZV_NP_CALL NP_Initialize(NPNetscapeFuncs *browser);
NPError ZV_NP_CALL NP_Shutdown(void);
}

#endif  // ZV_TESTS_SUPPORT_PLUGINS_TESTPLUGIN_H
