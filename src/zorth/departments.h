// The second layer's departments whose services come with later parts of the framework: each
// is built, attached and torn down with its application and stays idle until its service is
// there. The simple database department comes with the database layer, the e-mail department
// (net/mail) with the mail protocols, the URL department (net/http/url.h) with the URL service,
// user presence (account/presence.h) with the account service.
#pragma once

#include "account/presence.h"
#include "database/client.h"
#include "database/simpledb/simpledb.h"
#include "net/http/url.h"
#include "net/mail/email_department.h"
#include "quelm/application.h"
#include "visual/icon.h"
#include "visual/visual.h"
#include "zorth/file_application.h"
#include "zorth/install.h"

