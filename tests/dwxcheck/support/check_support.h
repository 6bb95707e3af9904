// Helpers of the dwxcheck tests: the program run with arguments, faults
// planted in index files through the index format's own accessors, and an
// index built afresh in this process, as --repair must build it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalogue/database.h"
#include "test_support/run_program.h"

namespace dwx::test {

// Runs build*/dwxcheck/dwxcheck with `args` in `cwd`.
CapturedRun RunCheck(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                     const std::map<std::string, std::string>& env = {});
// Runs attnfix headless in `dir`, both warnings answered Y; its exit code.
int RunAttnfix(const std::filesystem::path& dir);

// The catalogue's entry of table `file` and of its index `index`.
TableEntry TableOf(const std::string& file);
IndexEntry IndexOf(const std::string& table, const std::string& index);

// Node n of an index file: its record number; swaps, between nodes a and b,
// their record numbers or their keys.
int32_t NodeRecord(const std::filesystem::path& index, int32_t n);
void SwapNodeRecords(const std::filesystem::path& index, int32_t a, int32_t b);
void SwapNodeKeys(const std::filesystem::path& index, int32_t a, int32_t b);
// Overwrites `bytes` at `offset` of a file.
void PatchFile(const std::filesystem::path& file, long offset, const std::string& bytes);

// The bytes Index_On writes for `index` of `table` over the table in `dir`
// as it stands (built in this process under another name, then removed).
std::string FreshBuild(const std::filesystem::path& dir, const std::string& table,
                       const std::string& index);

}  // namespace dwx::test
