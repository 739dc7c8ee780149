// Writes one packed record of base field types to a file, reads it back and
// prints its fields. Used by the end-to-end test of the base library.
//
// Record layout (70 bytes):
//   offset size field     form
//    0     10  code      cflstcd: 8 characters, 2 NULs
//   10     32  name      cstr<32>: 31 characters blank-padded, NUL
//   42     12  phone     cphone: 10 digits, 2 NULs
//   54     10  zip       czipcd: 9 characters, NUL
//   64      2  orders    ctint2u, little-endian
//   66      4  minimum   ctmoney cents, little-endian two's complement
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "base/byte_order.h"
#include "base/coded_fields.h"
#include "base/fixed_text.h"
#include "base/numeric_fields.h"

namespace {

struct Ddemo {
  cflstcd code;
  cstr<32> name;
  cphone phone;
  czipcd zip;
  ctint2u orders;
  ctmoney minimum;
};

constexpr int demo_size = 70;

void encode(const Ddemo& r, unsigned char* out) {
  std::memcpy(out + 0, r.code.data(), 10);
  std::memcpy(out + 10, r.name.data(), 32);
  std::memcpy(out + 42, r.phone.data(), 12);
  std::memcpy(out + 54, r.zip.data(), 10);
  put_u16(out + 64, static_cast<std::uint16_t>(r.orders.get()));
  put_u32(out + 66, static_cast<std::uint32_t>(r.minimum.get()));
}

void decode(const unsigned char* in, Ddemo& r) {
  std::memcpy(r.code.data(), in + 0, 10);
  std::memcpy(r.name.data(), in + 10, 32);
  std::memcpy(r.phone.data(), in + 42, 12);
  std::memcpy(r.zip.data(), in + 54, 10);
  r.orders = static_cast<int>(get_u16(in + 64));
  r.minimum.set(static_cast<std::int32_t>(get_u32(in + 66)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <record-file>\n", argv[0]);
    return 2;
  }
  Ddemo r;
  r.code.from("12-345678");
  r.name.from("MIAMI BEACH FLOWERS");
  r.phone.parse("(305) 555-1234");
  r.zip.from("33139-1234");
  r.orders = 513;
  r.minimum.from("-12.5");

  unsigned char bytes[demo_size];
  encode(r, bytes);
  {
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), demo_size);
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", argv[1]);
      return 1;
    }
  }

  unsigned char back[demo_size] = {};
  std::ifstream in(argv[1], std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(back), demo_size)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  Ddemo d;
  decode(back, d);
  std::cout << "code    " << d.code << "\n"
            << "name    [" << trimmed << d.name << "]\n"
            << "name20  [" << fixleft(20) << d.name << "]\n"
            << "phone   " << d.phone << "\n"
            << "zip     " << d.zip << "\n"
            << "orders  " << d.orders << "\n"
            << "minimum " << d.minimum << "\n";
  return 0;
}
