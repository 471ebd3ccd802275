// Our FTP client beside curl's in the same run: a 200 MB download and upload through vsftpd on
// loopback (passive data connections, binary type), each run including its logon. Both write
// and read the same local files. After the table the wall-clock times and their ratio
// (ours / curl, > 1 slower) are printed.
#include <fcntl.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "net/ftp/client_socket.h"
#include "net/sockets/socket_handler.h"
#include "tests/support/loopback_ports.h"

namespace {

namespace stdfs = std::filesystem;

// 209,715,200 bytes, which still fits the 32-bit unsigned arithmetic of the product.
constexpr std::size_t file_size = 200u * 1024 * 1024;

// The result depends on wait: the child's exit code when true, its pid when false. Either way -1
// means it could not be started, and with wait also that a signal ended it. The arguments are
// taken by value because argv points into their writable buffers.
int spawn(std::vector<std::string> args, bool wait) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both output streams are discarded so that the child's messages do not mix with the benchmark
  // table.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // A bare name such as curl is looked up in PATH, while a name with a slash is used as it stands.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  if (!wait) return pid;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using test_support::free_port;

// vsftpd serving a scratch folder with the 200 MB file, anonymous with upload rights.
class server {
public:
  server() {
    char pattern[] = "/tmp/ftp-bench-XXXXXX";
    dir = mkdtemp(pattern);
    // The fixed seed gives the same bytes in every run.
    std::mt19937_64 generator(1);
    // 131,072 words of 8 bytes make a block of 1 MiB, so 200 rounds fill the file exactly. A
    // file_size that is no multiple of the block would be overshot.
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(dir + "/source.bin", std::ios::binary);
    for (std::size_t written = 0; written < file_size; written += block.size() * 8) {
      for (auto& w : block) w = generator();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    out.close();
    port = free_port();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // configuration before the server is started on it.
    std::ofstream(dir + "/vsftpd.conf")
        << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << port
        << "\nrun_as_launching_user=YES\nbackground=NO\nanonymous_enable=YES\nanon_root=" << dir
        << "\nno_anon_password=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
           "anon_other_write_enable=YES\nanon_umask=022\nconnect_from_port_20=NO\nseccomp_sandbox=NO\n"
           "xferlog_enable=NO\n";
    // With background=NO the server stays in the foreground, so this pid is the one the destructor
    // must signal and reap.
    pid = spawn({"/usr/sbin/vsftpd", dir + "/vsftpd.conf"}, false);
    // The spawn returns at once, so the first logon has to be held back until the port answers.
    test_support::wait_for_port(port);
  }
  // Stops and reaps the server before its folder is deleted. The error_code overload keeps a
  // failed removal from throwing out of the destructor.
  ~server() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    stdfs::remove_all(dir, ignored);
  }
  // The leading slash of dir is cut off because %2F stands for it: /tmp/ftp-bench-abc123 becomes
  // /%2Ftmp/ftp-bench-abc123.
  std::string url(const std::string& name) const {
    // vsftpd cannot chroot as a plain user, so its paths are the file system's: "%2F" makes curl
    // start at the root, as ours does.
    return "ftp://127.0.0.1:" + std::to_string(port) + "/%2F" + dir.substr(1) + "/" + name;
  }
  std::string dir;
  int port = 0;
  int pid = -1;
};

// The server is built on the first call and destroyed at normal program exit, so all benchmarks
// share one instance.
server& peer() {
  static server instance;
  return instance;
}

const ftp::representation image(ftp::representation::type_image);

// One logon, one transfer, one logout of our client.
bool ours(bool download) {
  server& s = peer();
  // Declared before the client so that it is destroyed after the client's pointer.
  sockets::socket_handler handler;
  smart_pointer<ftp::client_socket> client(adopt_new(new ftp::client_socket(handler, "/")));
  // The target names are the same in each iteration, so files of an earlier one may exist; each
  // iteration is meant to move the whole file.
  client->set_resume(false);
  // curl uses passive mode by default, so both sides open data connections the same way.
  client->passive_transfers = true;
  ftp::logon_info info(string("127.0.0.1"), static_cast<std::uint16_t>(s.port), string("anonymous"), string("bench@"),
                       string());
  if (!client->logon(info)) return false;
  const bool done = download ? client->download_file(string((s.dir + "/source.bin").c_str()),
                                                     string((s.dir + "/ours.bin").c_str()), image)
                             : client->upload_file(string((s.dir + "/source.bin").c_str()),
                                                   string((s.dir + "/up-ours.bin").c_str()), image);
  // Runs after a failed transfer too, and its time counts as part of the iteration.
  client->logout();
  return done;
}

// The measured time includes starting the curl process. Only exit code 0 counts as success, so a
// curl that cannot be started is reported as a failed transfer.
bool curl(bool download) {
  server& s = peer();
  if (download) return spawn({"curl", "-s", "-o", s.dir + "/curl.bin", s.url("source.bin")}, true) == 0;
  return spawn({"curl", "-s", "-T", s.dir + "/source.bin", s.url("up-curl.bin")}, true) == 0;
}

void run(benchmark::State& state, bool (*client)(bool), bool download) {
  for (auto _ : state) {
    if (!client(download)) {
      state.SkipWithError("the transfer failed");
      break;
    }
  }
  // Counts one direction only: three iterations give 629,145,600 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}

void ours_download(benchmark::State& state) { run(state, &ours, true); }
void curl_download(benchmark::State& state) { run(state, &curl, true); }
void ours_upload(benchmark::State& state) { run(state, &ours, false); }
void curl_upload(benchmark::State& state) { run(state, &curl, false); }

// The reporter pairs rows by these names: the side comes before the first slash, the row after it.
// Both sides of a row need the same text there and the same unit.
BENCHMARK(ours_download)->Name("ours/download_200MB")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(curl_download)->Name("curl/download_200MB")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ours_upload)->Name("ours/upload_200MB")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(curl_upload)->Name("curl/upload_200MB")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Wall-clock times: curl runs in a process of its own, so this process's CPU time says nothing.
class wall_clock_reporter : public benchmark::ConsoleReporter {
public:
  // Prints the usual table rows first, then keeps the times until Finalize can compare both sides.
  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Failed runs carry no usable time, and aggregates would overwrite the time of a real run
      // under the same key.
      if (r.error_occurred || r.run_type == Run::RT_Aggregate) continue;
      const std::string name = r.run_name.str();
      const std::size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      // The time is per iteration in the benchmark's own unit, here milliseconds. With repetitions
      // the last one stays.
      m_times[name.substr(slash + 1)][name.substr(0, slash)] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    benchmark::ConsoleReporter::Finalize();
    std::printf("\n%-20s %12s %12s %8s\n", "row", "ours ms", "curl ms", "ratio");
    for (const auto& [row, who] : m_times) {
      const auto o = who.find("ours");
      const auto c = who.find("curl");
      // A filter or a failure can leave a row with one side only; such a row has no ratio and is
      // left out.
      if (o == who.end() || c == who.end() || c->second <= 0) continue;
      std::printf("%-20s %12.1f %12.1f %8.2f\n", row.c_str(), o->second, c->second, o->second / c->second);
    }
    std::fflush(stdout);
  }

private:
  // Row, then side, then time; the ordered map prints the rows alphabetically, whatever order they
  // ran in.
  std::map<std::string, std::map<std::string, double>> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  // Writing to a connection the peer has closed then returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Creates the file and starts the server now, so that the first benchmark does not pay for it; a
  // mistyped option has already returned above.
  peer();
  wall_clock_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
