// File growth: the logical end moved on for new bytes, the file grown
// ahead of need, and the growth given back when a file held alone closes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "isam/internal.h"
#include "isam/journal.h"

namespace isam {

namespace {

// A file held by this process alone grows ahead of need by a quarter of its
// size, within these bounds, so that a load takes one size change per many
// blocks; close gives the unused rest back.
constexpr std::uint64_t least_growth = 256 * 1024;
constexpr std::uint64_t most_growth = 64 * 1024 * 1024;
// Positions are 32 bits: no file grows beyond them.
constexpr std::uint64_t largest_file = 0x100000000ull;

// Makes the file hold at least `needed` bytes. A shared file is asked for
// its size each time, as other processes grow it too; a file held alone
// keeps its size in the control block. The grow ahead is given up for the
// exact size when the system refuses it (a file-size limit).
bool reserve_bytes(file_control_block& host, std::uint64_t needed) {
  if (is_shared(host)) {
    struct stat st {};
    return ::fstat(host.descriptor, &st) == 0 &&
           (static_cast<std::uint64_t>(st.st_size) >= needed ||
            ::ftruncate(host.descriptor, static_cast<off_t>(needed)) == 0);
  }
  if (needed > host.size_on_disk) {
    const std::uint64_t step = std::clamp(host.size_on_disk / 4, least_growth, most_growth);
    const std::uint64_t ahead = std::min(std::max(needed, host.size_on_disk + step), largest_file);
    if (::ftruncate(host.descriptor, static_cast<off_t>(ahead)) == 0) {
      host.size_on_disk = ahead;
    } else if (ahead > needed && ::ftruncate(host.descriptor, static_cast<off_t>(needed)) == 0) {
      host.size_on_disk = needed;
    } else {
      return false;
    }
  }
  host.size_in_use = std::max(host.size_in_use, needed);
  return true;
}

}  // namespace

std::int16_t give_back_growth(file_control_block& host) {
  if (write_held_back(host) != 0) return lowlevel_error;
  std::vector<std::uint8_t>().swap(host.held_back);
  if (is_shared(host) || host.size_on_disk <= host.size_in_use) return 0;
  if (::ftruncate(host.descriptor, static_cast<off_t>(host.size_in_use)) != 0) return ERR_WRITE;
  host.size_on_disk = host.size_in_use;
  return 0;
}

POINTER extend_file(file_control_block& b, std::uint32_t size) {
  file_control_block& host = host_of(b);
  file_header& h = host.header;
  const std::uint64_t position = static_cast<std::uint64_t>(h.logical_end) + 1;
  const std::uint64_t new_end = static_cast<std::uint64_t>(h.logical_end) + size;
  if (size == 0 || new_end > 0xFFFFFFFFull || position > 0xFFFFFFFFull) {
    set_error(ERR_FILE_FULL);
    return 0;
  }
  const file_header before = h;
  h.logical_end = static_cast<std::uint32_t>(new_end);
  if (new_end > h.physical_end) {
    const std::uint32_t step = h.extension;
    bool grown_ahead = false;
    if (step != 0 && size < step) {
      const std::uint64_t grown =
          h.physical_end < step - 1u ? step - 1u : static_cast<std::uint64_t>(h.physical_end) + step;
      bool ok = grown >= new_end && grown <= 0xFFFFFFFFull;
      if (ok) {
        // The gap is filled with 0xFF bytes in 512-byte chunks.
        std::uint8_t fill[512];
        std::memset(fill, 0xFF, sizeof fill);
        std::uint64_t at = static_cast<std::uint64_t>(h.physical_end) + 1;
        const std::int16_t saved = lowlevel_error;
        while (ok && at <= grown) {
          const std::uint32_t chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(512, grown - at + 1));
          ok = file_io(true, host, static_cast<POINTER>(at), fill, chunk) == 0;
          at += chunk;
        }
        // The fill is what finds out whether the file may grow: it must
        // reach the file now, not when the bytes held back go out.
        ok = ok && write_held_back(host) == 0;
        lowlevel_error = saved;
      }
      if (ok) {
        h.physical_end = static_cast<std::uint32_t>(grown);
        if (isam_sync) {
          write_held_back(host);
          sync_file_system(host.descriptor);
        }
        grown_ahead = true;
      }
    }
    if (!grown_ahead) {
      h.physical_end = h.logical_end;
      // An open refuses a logical end beyond the file's size, so the file is
      // grown before the new end reaches the header; a grow refused (a full
      // disk, a size limit) takes nothing.
      if (!reserve_bytes(host, new_end + 1)) {
        h = before;
        set_error(ERR_WRITE);
        return 0;
      }
    }
  }
  return static_cast<POINTER>(position);
}

}  // namespace isam
