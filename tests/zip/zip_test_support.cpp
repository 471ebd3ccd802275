// Shared helpers of the archive tests.
#include "zip_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace zip_test {

// A file that cannot be opened gives an empty vector and no error, so a missing fixture shows up
// later, as an archive that does not open.
std::vector<unsigned char> fixture(const char* name) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// With seed 5, byte 20 is 6 * 5 + 3 = 33.
std::vector<unsigned char> pattern(int seed, std::size_t size) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<unsigned char>(((k / 3) * seed + k % 17) & 0xFF);
  return bytes;
}

std::string scratch_folder(const char* name) {
  // Drawn once per process: runs side by side get separate folders, while later calls with the
  // same name in one run meet the same folder and empty it.
  static const std::string run_id = std::to_string(std::random_device{}());
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("skiplets-zip-test-" + run_id) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

int run(const std::string& command, std::string* output) {
  const std::string captured = scratch_folder("run-output") + "/out.txt";
  // In a chain such as "a && b" the redirection covers only b.
  const int status = std::system((command + " >'" + captured + "' 2>&1").c_str());
  if (output != nullptr) {
    std::ifstream in(captured, std::ios::binary);
    output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The shell's exit status sits in the second byte of what system answers.
  return status < 0 ? -1 : (status >> 8) & 0xFF;
}

}  // namespace zip_test
