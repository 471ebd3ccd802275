// The second layer's departments whose services come with later parts of the framework: each
// is built, attached and torn down with its application and stays idle until its service is
// there. The simple database department comes with the database layer, the e-mail department
// (net/mail) with the mail protocols, the URL department (net/http/url.h) with the URL service.
#pragma once

#include "database/client.h"
#include "database/simpledb/simpledb.h"
#include "net/http/url.h"
#include "net/mail/email_department.h"
#include "quelm/application.h"
#include "visual/icon.h"
#include "visual/visual.h"
#include "zorth/file_application.h"
#include "zorth/install.h"

namespace userpresence {

// The user-presence pulse of the session; it reports nothing while no user is signed in.
class userpresence : virtual public quelm::department {
public:
  explicit userpresence(quelm::application* app = nullptr);
  ~userpresence() override;

  // The session's notification that the user is active.
  virtual void on_user_activity() { ++m_activity_count; }
  int64 m_activity_count = 0;
};

}  // namespace userpresence

