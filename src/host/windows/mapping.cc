// The INI file is never mapped on Windows: a file with a view mapped cannot
// be replaced, and the file is closed before the write-back (FinishReading),
// so it is read in chunks instead.
#include <utility>

#include "host/files.h"

namespace zoruzi::host {

InputFile::Mapping::Mapping(Mapping&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      size(std::exchange(other.size, 0)),
      read(std::move(other.read)) {}

InputFile::Mapping& InputFile::Mapping::operator=(Mapping&& other) noexcept {
  data = std::exchange(other.data, nullptr);
  size = std::exchange(other.size, 0);
  read = std::move(other.read);
  return *this;
}

InputFile::Mapping::~Mapping() = default;

std::string_view InputFile::MapWhole(std::size_t /*most*/) { return {}; }

void InputFile::ThrowIfMappingCutShort() const {}

}  // namespace zoruzi::host
