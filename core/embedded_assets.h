// The compressed assets linked into the program (the table is generated from data/assets.txt).
#pragma once

#include <vector>

namespace embedded {

struct AssetBlob {
  const char* label;
  const unsigned char* begin;
  const unsigned char* end;
};

const std::vector<AssetBlob>& asset_blobs();

}  // namespace embedded
