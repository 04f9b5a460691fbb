// Templates compiled into the program, found by name, and the one render
// helper through which every page goes.
#pragma once
#include <kainjow/mustache.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace taverdo {

using Daten = kainjow::mustache::data;

// The template text of a name such as "mandant.html"; throws
// std::out_of_range for a name that is not compiled in.
std::string_view vorlage(const std::string& name);

// True when the name is compiled in.
bool vorlage_vorhanden(const std::string& name);

// Renders a template with the data; every {{value}} is HTML-escaped.
// Throws std::runtime_error when the template has a syntax error.
std::string rendern(const std::string& name, const Daten& daten);

// Renders a template with the data and appends the result to out (no
// intermediate copy of the output).
void rendern_in(std::string& out, const std::string& name, const Daten& daten);

// Appends s HTML-escaped exactly as the template engine escapes a {{value}}
// (& < > " and ' become entities, everything else stays), for the pages'
// direct writers of long tables.
void html_anhaengen(std::string& out, std::string_view s);

// Long parts of a page (tables of many rows) written directly, by slot
// name. The template holds {{{slot}}}; the page data gives it either the
// part itself or, on the way to the browser, teil_marke(slot), and the
// frame sets the parts in while it puts the page together, so a part is
// never copied through the template engine.
using Seitenteile = std::vector<std::pair<std::string, std::string>>;

// The placeholder of a slot in a rendered page. It begins with "<", which
// no escaped value can hold.
std::string teil_marke(const std::string& name);

// Appends text to out with every slot placeholder replaced by its part
// (placeholders of unknown slots stay as they are).
void teile_einsetzen(std::string& out, std::string_view text, const Seitenteile& teile);

// A mustache list from texts (each item is {"text": ...}) -- a helper for
// the many small lists of the pages.
Daten textliste(const std::vector<std::string>& texte);

}  // namespace taverdo
