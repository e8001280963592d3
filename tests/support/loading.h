// Test helpers that load an application from a tierwrite description and delete what it loaded.
//
// Header only: the model and the run-time test binaries both link the
// loader and tierwrite, the support library neither. The run times of the
// loaded objects are the run-time tests' to delete (runtime/columns.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "objects/bytecode.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/runnable.h"
#include "support/tempdir.h"
#include "tierwrite/tierwrite.h"

// Writes the description as the bytecode file at `path`; a faulty description fails with tierwrite's message.
inline testing::AssertionResult ZuvTest_WriteTier(const std::string& description, const std::string& path) {
  std::string error;
  if (!TierWrite_WriteFile(description, path, error)) return testing::AssertionFailure() << error;
  return testing::AssertionSuccess();
}

// Writes the description at `path` and reads the file into `code`.
inline testing::AssertionResult ZuvTest_ReadTier(const std::string& description, const std::string& path,
                                                 ByteCode& code) {
  testing::AssertionResult written = ZuvTest_WriteTier(description, path);
  if (!written) return written;
  if (!code.Read(path)) return testing::AssertionFailure() << "cannot read " << path;
  return testing::AssertionSuccess();
}

// The node loop of Loader_LoadAll, with `after` run after each node; the
// node table stays open for Loader_Object until the caller's Loader_End.
inline void ZuvTest_LoadNodes(ByteCode& code, const std::function<void(uint32_t)>& after = nullptr) {
  Depletable_StartRegistry();
  Loader_Begin();
  uint32_t index = 0;
  uint32_t kind = 0;
  while (code.NextNode(index, kind)) {
    Loader_LoadNode(kind, code, index);
    if (after) after(index);
  }
}

// The loaded objects and the Depletable registry of their loading.
inline void ZuvTest_DeleteLoaded() {
  Run_DeleteLoadedObjects();
  Depletable_DeleteRegistry();
}

// A test that loads applications in a data directory of its own. Load writes the description as
// "app.tier", reads it and runs the node loop, leaving the node table open for Loader_Object;
// TearDown closes the table (closing a closed one does nothing) and deletes what was loaded.
class ZuvTest_LoadingTest : public DataDirTest {
 protected:
  void TearDown() override {
    Loader_End();
    ZuvTest_DeleteLoaded();
  }
  void Load(const std::string& description) {
    ASSERT_TRUE(ZuvTest_ReadTier(description, dir_.File("app.tier"), code_));
    ZuvTest_LoadNodes(code_);
  }
  std::string Warnings() { return ZuvTest_ReadFile(dir_.File("warnings.log")); }

  ByteCode code_;
};

// The index among the loaded objects of the node labelled `label` in a tierwrite
// description (one node a line); the nodes that build no object (199, 200) count none.
inline size_t ZuvTest_LoadedIndexOf(const std::string& text, const std::string& label) {
  size_t node = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line.find("node ") == std::string::npos) continue;
    if (line.find("node 199 ") != std::string::npos || line.find("node 200 ") != std::string::npos) continue;
    if (line.compare(start, label.size() + 1, label + ":") == 0) return node;
    ++node;
  }
  ADD_FAILURE() << "no label " << label;
  return 0;
}
