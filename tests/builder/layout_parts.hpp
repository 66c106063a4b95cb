#pragma once

// The builder's internal steps, shared by its source files.

#include <cstdint>
#include <vector>

#include "builder/cab_builder.hpp"

namespace is6cab::testing::detail {

// Places every stored file's bytes into volume images and fills the pieces of `files`
// (which holds each file's stored form on entry). `entries` gives the sizes for the expanded
// piece fields. Returns the volume images, volume 1 first.
std::vector<std::vector<std::uint8_t>> lay_out_volumes(const SetSpec& desc,
                                                       const std::vector<Entry>& entries,
                                                       std::vector<FileLayout>& files);

// The descriptor block without the file table: the fixed part, bucket chains, records, strings.
// The file table fields are filled in later by the caller.
std::vector<std::uint8_t> build_descriptor(const SetSpec& desc, const std::vector<Entry>& entries,
                                           Layout& layout);

}  // namespace is6cab::testing::detail
