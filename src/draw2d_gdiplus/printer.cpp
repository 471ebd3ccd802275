// draw2d_gdiplus::printer: opening, document properties and a printing context per document.
#include "draw2d_gdiplus/printer.h"

#include <cstdlib>
#include <cstring>

#include "containers/smart_pointer.h"
#include "draw2d/graphics.h"

namespace draw2d_gdiplus {

// Opens a printer by name and produces a drawing context for it. printer::create_graphics first
// has document_properties fetch the driver's settings into m_devmode, then creates a device
// context from them and hands it to a new graphics object. The settings and the device context
// belong to document_properties, whose close releases them; the printer handle belongs to printer.
bool printer::document_properties::initialize(printer* owner) {
  if (m_devmode != nullptr || m_hdc != nullptr) return false;
  const LONG needed = DocumentPropertiesA(nullptr, owner->m_handle, const_cast<char*>(owner->m_name.c_str()), nullptr, nullptr, 0);
  if (needed <= 0) throw "failed to get printer DocumentProperties";
  // The driver may need more than the structure for its private data, so its size is used, but
  // never less than the structure itself.
  m_devmode = static_cast<DEVMODEA*>(std::calloc(1, static_cast<std::size_t>(needed) < sizeof(DEVMODEA) ? sizeof(DEVMODEA) : static_cast<std::size_t>(needed)));
  if (m_devmode == nullptr) throw "failed to get printer DocumentProperties";
  if (DocumentPropertiesA(nullptr, owner->m_handle, const_cast<char*>(owner->m_name.c_str()), m_devmode, nullptr, DM_OUT_BUFFER) < 0) {
    std::free(m_devmode);
    m_devmode = nullptr;
    throw "failed to get printer DocumentProperties";
  }
  return true;
}

bool printer::document_properties::close() {
  if (m_hdc != nullptr) DeleteDC(m_hdc);
  m_hdc = nullptr;
  std::free(m_devmode);
  m_devmode = nullptr;
  return true;
}

draw2d::graphics* printer::document_properties::create_graphics() {
  if (m_devmode == nullptr || m_hdc != nullptr) return nullptr;
  char device[33] = {};
  // The name field may fill all 32 bytes without a terminator; the zeroed 33rd byte supplies one.
  std::memcpy(device, m_devmode->dmDeviceName, 32);
  m_hdc = CreateDCA("WINSPOOL", device, nullptr, m_devmode);
  if (m_hdc == nullptr) return nullptr;
  smart_pointer<draw2d::graphics> g;
  g.alloc(this);
  if (g.is_null()) return nullptr;
  g->set_hdc(m_hdc);
  // Handed over as the factory hands objects: the caller's first reference owns it.
  draw2d::graphics* made = g.detach();
  made->dec_ref();
  return made;
}

printer::printer(quelm::application* app) : ::object(app), m_properties(app) {}

// The settings are not copied; the copy starts with empty ones.
printer::printer(const printer& source) : ::object(source), quelm::printer(source), m_name(source.m_name), m_properties(source.get_app()) {
  if (source.m_handle != nullptr) open(m_name.c_str());
}

printer::~printer() { close(); }

bool printer::open(const char* name) {
  // The old handle goes first, so a failed open leaves the printer closed.
  if (m_handle != nullptr) close();
  HANDLE made = nullptr;
  if (!OpenPrinterA(const_cast<char*>(name), &made, nullptr) || made == nullptr) return false;
  m_handle = made;
  m_name = name;
  return true;
}

draw2d::graphics* printer::create_graphics() {
  if (!m_properties.initialize(this)) return nullptr;
  return m_properties.create_graphics();
}

bool printer::close() {
  if (m_handle == nullptr) return true;
  const bool closed = ClosePrinter(m_handle) != FALSE;
  // Cleared even when closing failed, so the handle is not closed twice.
  m_handle = nullptr;
  return closed;
}

}  // namespace draw2d_gdiplus
