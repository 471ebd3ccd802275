// What the stream tests share: a fresh folder of this run for each test, whole files written and
// read back, and the bytes of a memory file as text.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "streams/memory_file.h"

inline std::string scratch(const char* name) {
  static const std::string run_id = std::to_string(std::random_device{}());
  const auto folder = std::filesystem::temp_directory_path() / ("skiplets-streams-" + run_id) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

// Writes the file, making its folder first.
inline void put(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string text_of(memory_file& f) { return std::string(reinterpret_cast<const char*>(f.get_data()), f.get_size()); }
