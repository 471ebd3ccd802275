// Function names from ELF symbol tables, read with pread in pieces: a stack of a few dozen frames
// costs one pass over each module's table and a few small reads of names.
#include "platform/debug/symbol_table.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace platform::symbol_table {

namespace {

// Closes the descriptor on every way out.
class file_reader {
public:
  explicit file_reader(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~file_reader() {
    if (m_fd >= 0) ::close(m_fd);
  }
  file_reader(const file_reader&) = delete;
  file_reader& operator=(const file_reader&) = delete;

  bool is_open() const { return m_fd >= 0; }
  // Exactly count bytes at offset, or false.
  bool read(std::uint64_t offset, void* to, std::size_t count) const {
    auto* p = static_cast<char*>(to);
    while (count > 0) {
      const ssize_t n = ::pread(m_fd, p, count, static_cast<off_t>(offset));
      if (n <= 0) return false;
      p += n;
      offset += static_cast<std::uint64_t>(n);
      count -= static_cast<std::size_t>(n);
    }
    return true;
  }
  // The NUL-terminated text at offset, at most max bytes; empty when unreadable.
  std::string text(std::uint64_t offset, std::uint64_t section_end, std::size_t max = 4096) const {
    std::string out;
    char piece[256];
    while (offset < section_end && out.size() < max) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, section_end - offset));
      const ssize_t n = ::pread(m_fd, piece, want, static_cast<off_t>(offset));
      if (n <= 0) break;
      const void* nul = std::memchr(piece, 0, static_cast<std::size_t>(n));
      if (nul != nullptr) {
        out.append(piece, static_cast<std::size_t>(static_cast<const char*>(nul) - piece));
        break;
      }
      out.append(piece, static_cast<std::size_t>(n));
      offset += static_cast<std::uint64_t>(n);
    }
    if (out.size() > max) out.resize(max);
    return out;
  }

private:
  int m_fd;
};

const std::string& program_path() {
  static const std::string path = [] {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }();
  return path;
}

std::string demangled(const std::string& raw) {
  int status = 0;
  char* readable = abi::__cxa_demangle(raw.c_str(), nullptr, nullptr, &status);
  std::string out = (status == 0 && readable != nullptr) ? readable : raw;
  std::free(readable);
  return out;
}

struct found_symbol {
  bool found = false;
  std::uint64_t value = 0;
  std::uint64_t size = 0;
  std::uint32_t name = 0;
  bool global = false;
};

// Whether a symbol holding an address beats the one found before: the smaller (the more
// precise) one, and between two of one extent (aliases) the global one.
bool better(const found_symbol& now, const Elf64_Sym& candidate) {
  if (!now.found) return true;
  if (candidate.st_size != now.size) return candidate.st_size < now.size;
  const unsigned bind = ELF64_ST_BIND(candidate.st_info);
  return !now.global && (bind == STB_GLOBAL || bind == STB_WEAK);
}

}  // namespace

bool module_of(std::uintptr_t address, std::string& path, std::uintptr_t& bias) {
  Dl_info info{};
  link_map* map = nullptr;
  if (::dladdr1(reinterpret_cast<void*>(address), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      map == nullptr)
    return false;
  bias = static_cast<std::uintptr_t>(map->l_addr);
  // The program's own entry has no name.
  path = (map->l_name != nullptr && map->l_name[0] != '\0') ? map->l_name : program_path();
  return !path.empty();
}

void name_addresses(const std::string& path, std::uintptr_t bias, const std::uintptr_t* addresses, std::size_t count,
                    frame_symbols* out) {
  for (std::size_t i = 0; i < count; ++i) {
    out[i].has_module = true;
    out[i].module = path;
  }
  file_reader file(path);
  if (!file.is_open() || count == 0) return;

  Elf64_Ehdr header{};
  if (!file.read(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shoff == 0)
    return;
  std::size_t section_count = header.e_shnum;
  if (section_count == 0) {  // more sections than the header field holds: the count is in section 0
    Elf64_Shdr first{};
    if (!file.read(header.e_shoff, &first, sizeof first)) return;
    section_count = static_cast<std::size_t>(first.sh_size);
  }
  if (section_count == 0 || section_count > 65536) return;
  std::vector<Elf64_Shdr> sections(section_count);
  if (!file.read(header.e_shoff, sections.data(), section_count * sizeof(Elf64_Shdr))) return;

  // The full table when the file keeps one, else the dynamic one every shared object has.
  const Elf64_Shdr* table = nullptr;
  for (const Elf64_Shdr& s : sections)
    if (s.sh_type == SHT_SYMTAB) table = &s;
  if (table == nullptr)
    for (const Elf64_Shdr& s : sections)
      if (s.sh_type == SHT_DYNSYM) table = &s;
  if (table == nullptr || table->sh_entsize != sizeof(Elf64_Sym) || table->sh_link >= section_count) return;
  const Elf64_Shdr& names = sections[table->sh_link];
  if (names.sh_type != SHT_STRTAB) return;

  // The addresses as the table states them, sorted, each with the place it came from.
  std::vector<std::pair<std::uint64_t, std::size_t>> wanted(count);
  for (std::size_t i = 0; i < count; ++i) wanted[i] = {static_cast<std::uint64_t>(addresses[i] - bias), i};
  std::sort(wanted.begin(), wanted.end());
  std::vector<found_symbol> best(count);

  constexpr std::size_t piece_symbols = 2048;  // 48 KiB a read
  std::vector<Elf64_Sym> piece(piece_symbols);
  const std::uint64_t total = table->sh_size / sizeof(Elf64_Sym);
  for (std::uint64_t first = 0; first < total; first += piece_symbols) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece_symbols, total - first));
    if (!file.read(table->sh_offset + first * sizeof(Elf64_Sym), piece.data(), n * sizeof(Elf64_Sym))) return;
    for (std::size_t k = 0; k < n; ++k) {
      const Elf64_Sym& s = piece[k];
      const unsigned type = ELF64_ST_TYPE(s.st_info);
      if ((type != STT_FUNC && type != STT_GNU_IFUNC) || s.st_shndx == SHN_UNDEF || s.st_size == 0) continue;
      auto it = std::lower_bound(wanted.begin(), wanted.end(), std::make_pair(s.st_value, std::size_t{0}));
      for (; it != wanted.end() && it->first < s.st_value + s.st_size; ++it) {
        found_symbol& b = best[it->second];
        if (!better(b, s)) continue;
        const unsigned bind = ELF64_ST_BIND(s.st_info);
        b = {true, s.st_value, s.st_size, s.st_name, bind == STB_GLOBAL || bind == STB_WEAK};
      }
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!best[i].found || best[i].name >= names.sh_size) continue;
    const std::string raw = file.text(names.sh_offset + best[i].name, names.sh_offset + names.sh_size);
    if (raw.empty()) continue;
    out[i].has_symbol = true;
    out[i].symbol = demangled(raw);
    out[i].symbol_displacement = static_cast<std::int64_t>(addresses[i] - bias - best[i].value);
  }
}

}  // namespace platform::symbol_table
