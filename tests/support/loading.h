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

#include "main/bytecode.h"
#include "objects/loaded.h"
#include "objects/loader.h"
#include "objects/runnable.h"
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
