// The test plug-in (TestPlugin.cpp) linked into the test program itself:
// a module whose load calls the plug-in's entry points directly, counting
// loads and unloads, and a windowless client for its instances.
#ifndef ZV_TESTS_SUPPORT_PLUGINS_LINKEDTESTPLUGIN_H
#define ZV_TESTS_SUPPORT_PLUGINS_LINKEDTESTPLUGIN_H

#include "platform/plugins/ZVPluginClient.h"
#include "platform/plugins/ZVPluginLibrary.h"
#include "tests/support/plugins/TestPlugin.h"

namespace zorva {

class LinkedModule : public ZVPluginLibrary {
public:
  bool load(ZVPluginClient &client) override {
    ++loads;
    if (NP_GetEntryPoints(&getFunctions()) != NPERR_NO_ERROR)
      return false;
    return NP_Initialize(client.getBrowserFuncs()) == NPERR_NO_ERROR;
  }
  void unload() override {
    ++unloads;
    NP_Shutdown();
  }
  int loads = 0, unloads = 0;
};

// Answers only NPNVSupportsWindowless (true).
class TestClient : public ZVPluginClient {
public:
  // One table for every client: the plug-in keeps it until NP_Shutdown.
  NPNetscapeFuncs *getBrowserFuncs() override {
    static NPNetscapeFuncs functions;
    fillBrowserFuncs(functions);
    return &functions;
  }
  bool getValue(NPP, NPNVariable variable, void *value, NPError &error) override {
    if (variable != NPNVSupportsWindowless)
      return false;
    *static_cast<NPBool *>(value) = 1;
    error = NPERR_NO_ERROR;
    return true;
  }
};

}  // namespace zorva

#endif  // ZV_TESTS_SUPPORT_PLUGINS_LINKEDTESTPLUGIN_H
