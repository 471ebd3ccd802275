// The message tables of the application database: tolvi_post (posts of the messaging service)
// and im_post (instant messages between two users). Records travel as property sets, one
// property per column; every value is bound.
#pragma once

#include "database/settings_store.h"
#include "values/var.h"

class tolvi_post : public db_set {
public:
  // Creates the table when missing.
  explicit tolvi_post(db_server* server);

  int64 count();
  // The posts of the page, newest first; false when the page is empty.
  var page(int64 page_number, int64 page_size);
  var last();
  bool insert(const var& record);
};

class im_post : public db_set {
public:
  explicit im_post(db_server* server);

  // The newest message between the two users, in either direction; false when none.
  var last_between(const var& user_a, const var& user_b);
  // The later messages of the message's conversation, oldest first; false when none.
  var after(const var& message);
  bool insert(const var& record);
};
