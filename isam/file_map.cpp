// Read-only files read through a map of their bytes, and the guard that
// turns a fault in a map of a file cut short into a read of the file.
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <cstring>

#include "isam/internal.h"

namespace isam {

namespace {

// A mapped file cut short in place (by a program that should have
// replaced it whole) makes a read of its lost pages raise SIGBUS, which
// would end the program where it stands. Copies out of a map are guarded
// instead: a fault inside the copy jumps back out of it, and the read goes
// to the file, where it meets the short file as any read does. Any other
// SIGBUS meets the action the process had before the first map.
struct map_fault_guard {
  sigjmp_buf jump;
  // The bytes being copied; null while no copy is under way.
  const std::uint8_t* volatile begin = nullptr;
  const std::uint8_t* volatile end = nullptr;
  struct sigaction earlier {};
  bool installed = false;
};
map_fault_guard map_guard;

void on_map_fault(int sig, siginfo_t* info, void* /*context*/) {
  const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
  const std::uint8_t* begin = map_guard.begin;
  if (begin != nullptr && info->si_code > 0 && at >= begin && at < map_guard.end) {
    map_guard.begin = nullptr;
    siglongjmp(map_guard.jump, 1);
  }
  // Not a copy's: the earlier action takes it. A fault raises the signal
  // again as the instruction is retried; a signal sent is raised anew.
  ::sigaction(sig, &map_guard.earlier, nullptr);
  map_guard.installed = false;
  if (info->si_code <= 0) ::raise(sig);
}

// Installed once, with the first map. SA_NODEFER: the jump out of the
// handler leaves SIGBUS unblocked without saving the signal mask at every
// copy.
bool guard_map_faults() {
  if (map_guard.installed) return true;
  struct sigaction action {};
  action.sa_sigaction = on_map_fault;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  ::sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, &map_guard.earlier) != 0) return false;
  map_guard.installed = true;
  return true;
}

// length bytes from the map at from; false, the copy given up, when the map
// no longer holds them all (the file was cut short under it).
bool copy_from_map(void* to, const std::uint8_t* from, std::size_t length) {
  if (sigsetjmp(map_guard.jump, 0) != 0) return false;
  map_guard.end = from + length;
  map_guard.begin = from;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  map_guard.begin = nullptr;
  return true;
}

// A read-only host's bytes up to its logical end, mapped (mapped stays
// null when the map cannot be had: reads then go to the file). Made by the
// map_after_reads-th read of an open (read_mapped). Only bytes
// the header counts are mapped, so the map never reaches past what the file
// held when it was opened; a file cut short since is caught by the copy.
void map_read_only(file_control_block& host) {
  if (!is_read_only(host) || host.mapped != nullptr || !guard_map_faults()) return;
  const std::size_t length = static_cast<std::size_t>(host.header.logical_end) + 1;
  void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, host.descriptor, 0);
  if (p == MAP_FAILED) return;
  host.mapped = static_cast<const std::uint8_t*>(p);
  host.mapped_length = length;
}

}  // namespace

void unmap(file_control_block& host) {
  if (host.mapped != nullptr) ::munmap(const_cast<std::uint8_t*>(host.mapped), host.mapped_length);
  host.mapped = nullptr;
  host.mapped_length = 0;
}

bool read_mapped(file_control_block& host, POINTER position, void* buffer, std::uint32_t length) {
  if (host.mapped == nullptr && host.reads_until_map > 0 && --host.reads_until_map == 0) map_read_only(host);
  if (host.mapped == nullptr || position > host.mapped_length ||
      length > host.mapped_length - position) {
    return false;
  }
  if (copy_from_map(buffer, host.mapped + position, length)) return true;
  // Cut short under the map: the rest of the open reads the file.
  unmap(host);
  host.reads_until_map = 0;
  return false;
}

}  // namespace isam
