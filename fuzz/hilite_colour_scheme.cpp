// Fuzz target: the colour-scheme reader of both mapper kinds over any bytes, then the lookups an
// editor makes of what it read, by name and along a region's parents.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "hilite/region.h"
#include "hilite/region_mapper.h"
#include "object_model/exception/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const string text(reinterpret_cast<const char*>(data), static_cast<strsize>(size));
  const hilite::region root("def:Text", nullptr, nullptr, 0);
  const hilite::region comment("def:Comment", nullptr, &root, 1);
  const hilite::region own("c:Comment", nullptr, &comment, 40);
  hilite::StyledHRDMapper styled;
  hilite::TextHRDMapper texts;
  hilite::RegionMapperImpl* mappers[] = {&styled, &texts};
  for (hilite::RegionMapperImpl* mapper : mappers) {
    try {
      mapper->load_region_mappings(text);
    } catch (const ::exception::base&) {
      continue;
    }
    for (const hilite::region* r : {&own, &comment, &root}) {
      const hilite::RegionDefine* define = mapper->get_region_define(r);
      if (define == nullptr) continue;
      const std::unique_ptr<hilite::RegionDefine> copy(define->clone());
      copy->fill_from_parent(mapper->get_region_define("def:Text"));
      mapper->set_region_define("c:Comment", copy.get());
    }
    (void)mapper->save_region_mappings();
  }
  return 0;
}
