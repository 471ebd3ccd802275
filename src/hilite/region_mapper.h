// Region mappers: the style of each region, read from HRD colour schemes and found along the
// region's parent chain.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hilite/region.h"
#include "object_model/object.h"
#include "text/string.h"

namespace xml {
class node;
}

namespace hilite {

class RegionMapper {
public:
  virtual const RegionDefine* get_region_define(const char* name) = 0;
  virtual const RegionDefine* get_region_define(const region* r) = 0;
  virtual ~RegionMapper() = default;
};

class RegionMapperImpl : public RegionMapper, virtual public ::object {
public:
  explicit RegionMapperImpl(quelm::application* app = nullptr) : ::object(app) {}

  const RegionDefine* get_region_define(const char* name) override;
  const RegionDefine* get_region_define(const region* r) override;
  // Adds one define per "assign" of an HRD text; hilite::exception "Error loading HRD file" when
  // the text is no HRD document.
  virtual void load_region_mappings(const string& text);
  virtual string save_region_mappings() const { return string(); }
  virtual void set_region_define(const char* name, const RegionDefine* define);

protected:
  virtual std::unique_ptr<RegionDefine> define_from(const xml::node* assign) const = 0;
  virtual std::unique_ptr<RegionDefine> copy_of(const RegionDefine* define) const = 0;

  std::map<std::string, std::unique_ptr<RegionDefine>> defines_by_name;
  std::vector<const RegionDefine*> defines_by_number;
};

class TextHRDMapper : public RegionMapperImpl {
public:
  using RegionMapperImpl::RegionMapperImpl;
  string save_region_mappings() const override;

protected:
  std::unique_ptr<RegionDefine> define_from(const xml::node* assign) const override;
  std::unique_ptr<RegionDefine> copy_of(const RegionDefine* define) const override;
};

class StyledHRDMapper : public RegionMapperImpl {
public:
  using RegionMapperImpl::RegionMapperImpl;

protected:
  std::unique_ptr<RegionDefine> define_from(const xml::node* assign) const override;
  std::unique_ptr<RegionDefine> copy_of(const RegionDefine* define) const override;
};

}  // namespace hilite
