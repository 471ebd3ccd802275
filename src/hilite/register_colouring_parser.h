// The call that makes the framework's parser factory hand out the colouring engine.
#pragma once

namespace hilite {

class ParserFactory;

void register_colouring_parser(ParserFactory* factory);

}  // namespace hilite
