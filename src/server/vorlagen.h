// Templates compiled into the program, found by name, and the one render
// helper through which every page goes.
#pragma once
#include <kainjow/mustache.hpp>

#include <string>
#include <string_view>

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

// A mustache list from texts (each item is {"text": ...}) -- a helper for
// the many small lists of the pages.
Daten textliste(const std::vector<std::string>& texte);

}  // namespace taverdo
