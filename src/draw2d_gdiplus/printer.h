// draw2d_gdiplus::printer: a printer opened by name, whose drawing contexts print to PDF files.
#pragma once

#include "draw2d/printer.h"
#include "platform/gdi/gdi.h"
#include "text/string.h"

namespace draw2d_gdiplus {

class printer : virtual public quelm::printer {
public:
  class document_properties : virtual public ::object {
  public:
    explicit document_properties(quelm::application* app) : ::object(app) {}
    document_properties(const document_properties&) = delete;
    ~document_properties() override { close(); }
    // Throws the text "failed to get printer DocumentProperties" when the printer refuses.
    bool initialize(printer* owner);
    bool close();
    draw2d::graphics* create_graphics();

    DEVMODEA* m_devmode = nullptr;
    HDC m_hdc = nullptr;
  };

  explicit printer(quelm::application* app);
  // A copy names the same printer and opens it again for itself when the source is open.
  printer(const printer& source);
  ~printer() override;

  bool open(const char* name) override;
  draw2d::graphics* create_graphics() override;
  bool is_opened() override { return m_handle != nullptr; }
  bool close() override;

  HANDLE m_handle = nullptr;
  string m_name;
  document_properties m_properties;
};

}  // namespace draw2d_gdiplus
