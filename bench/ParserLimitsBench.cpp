// SPDX-License-Identifier: MIT
// Cost of the XML parser stand-in on texts built to make libxml2 2.9 work in
// proportion to the square of their size: one element with many attributes
// or namespace declarations, many distinct names, many entity declarations;
// and on elements that entity references give, or that the DTD gives 256
// attributes each, next to the same elements written out.
// Each is measured at 20,000, 200,000 and 1,000,000 items, refused by the
// parser's limits, next to texts of the same size that stay within them, and
// next to libxml2 reading the same texts on its own (at 20,000 and 200,000
// items only: at 1,000,000 it takes minutes). After the runs it prints how the
// time grows from 20,000 items to 200,000 and to 1,000,000.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "QELIXMLDOMDocumentBuilder.h"
#include "SummaryReporter.h"

namespace {

// A text of `n` items of one family.
using Maker = std::function<std::string(int n)>;

std::string OneElement(int n) {
  std::string s = "<r";
  for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "=\"\"";
  return s + "/>";
}

// As many attributes, 256 to an element: the most the parser takes on one.
std::string ElementsAtTheLimit(int n) {
  std::string element = "<e";
  for (int i = 0; i < 256; ++i) element += " a" + std::to_string(i) + "=\"\"";
  element += "/>";
  std::string s = "<r>";
  for (int i = 0; i < n / 256; ++i) s += element;
  return s + "</r>";
}

std::string OneElementNamespaces(int n) {
  std::string s = "<r";
  for (int i = 0; i < n; ++i) s += " xmlns:p" + std::to_string(i) + "=\"urn:x\"";
  return s + "/>";
}

std::string DistinctNames(int n) {
  std::string s = "<r>";
  for (int i = 0; i < n; ++i) s += "<e" + std::to_string(i) + "/>";
  return s + "</r>";
}

// As many elements, named with 9,999 names (with the root's, the most the
// parser takes) in turn.
std::string NamesAtTheLimit(int n) {
  std::string s = "<r>";
  for (int i = 0; i < n; ++i) s += "<e" + std::to_string(i % 9999) + "/>";
  return s + "</r>";
}

std::string EntityDeclarations(int n) {
  std::string s = "<!DOCTYPE r [";
  for (int i = 0; i < n; ++i) s += "<!ENTITY e" + std::to_string(i) + " \"v\">";
  return s + "]><r/>";
}

// As many references to an entity whose text is an element.
std::string EntityReferences(int n) {
  std::string s = "<!DOCTYPE r [<!ENTITY e \"<a/>\">]><r>";
  for (int i = 0; i < n; ++i) s += "&e;";
  return s + "</r>";
}

// As many elements, to each of which the DTD gives 256 attributes.
std::string DefaultsOnEveryElement(int n) {
  std::string s = "<!DOCTYPE r [<!ATTLIST a";
  for (int i = 0; i < 256; ++i) s += " a" + std::to_string(i) + " CDATA \"v\"";
  s += ">]><r>";
  for (int i = 0; i < n; ++i) s += "<a/>";
  return s + "</r>";
}

// The same elements written out, without a DTD.
std::string ElementsWrittenOut(int n) {
  std::string s = "<r>";
  for (int i = 0; i < n; ++i) s += "<a/>";
  return s + "</r>";
}

const std::map<std::string, Maker>& Families() {
  static const std::map<std::string, Maker> families = {
      {"OneElement", OneElement},
      {"ElementsAtTheLimit", ElementsAtTheLimit},
      {"OneElementNamespaces", OneElementNamespaces},
      {"DistinctNames", DistinctNames},
      {"NamesAtTheLimit", NamesAtTheLimit},
      {"EntityDeclarations", EntityDeclarations},
      {"EntityReferences", EntityReferences},
      {"DefaultsOnEveryElement", DefaultsOnEveryElement},
      {"ElementsWrittenOut", ElementsWrittenOut},
  };
  return families;
}

const QELUnicodeString& Text(const std::string& family, int n) {
  static std::map<std::pair<std::string, int>, QELUnicodeString> texts;
  auto [it, inserted] = texts.try_emplace({family, n});
  if (inserted) {
    const std::string text = Families().at(family)(n);
    it->second = QELUnicodeString(text.data(), text.size());
  }
  return it->second;
}

// Parses through the parser interface, as the library does.
void BM_Parse(benchmark::State& state, const std::string& family, bool parses) {
  const int n = static_cast<int>(state.range(0));
  const QELUnicodeString& text = Text(family, n);
  QELIXMLDOMDocumentBuilder_var builder;
  QELIXMLSAXFactory_var factory;
  CreateQELIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM);
  CreateQELIXMLSAXFactory(factory, CLSID_XML4C_SAX);
  QELListValQELUnicodeString names;
  QELListValQELUnicodeString values;
  QELISAXEntityResolver_var resolver;
  QELISAXErrorHandler_var handler;
  for (auto _ : state) {
    QELIXMLInputSource_var source;
    factory->CreateInputSource(text, "toto", source);
    QELIDOMDocument_var document;
    const long result = builder->Parse(source, document, names, values, resolver, handler);
    if ((result == S_OK) != parses) state.SkipWithError(parses ? "refused" : "parsed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.GetUTF8Length()));
}

// libxml2's SAX2 push parser on its own, with nothing to call back: the
// parser the stand-in runs, without the stand-in's checks.
void BM_Libxml2(benchmark::State& state, const std::string& family) {
  const QELUnicodeString& text = Text(family, static_cast<int>(state.range(0)));
  xmlSAXHandler sax{};
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = nullptr;
  sax.endElementNs = nullptr;
  sax.characters = nullptr;
  for (auto _ : state) {
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    xmlCtxtUseOptions(context, XML_PARSE_NONET);
    xmlParseChunk(context, text.ConvertToUTF8(), static_cast<int>(text.GetUTF8Length()), 1);
    benchmark::DoNotOptimize(context->wellFormed);
    xmlFreeDoc(context->myDoc);
    xmlFreeParserCtxt(context);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.GetUTF8Length()));
}

void Register() {
  const struct {
    const char* family;
    bool parses;
  } runs[] = {
      {"OneElement", false},           {"ElementsAtTheLimit", true},
      {"OneElementNamespaces", false}, {"DistinctNames", false},
      {"NamesAtTheLimit", true},       {"EntityDeclarations", false},
      {"EntityReferences", true},      {"DefaultsOnEveryElement", false},
      {"ElementsWrittenOut", true},
  };
  for (const auto& run : runs) {
    benchmark::RegisterBenchmark(("BM_Parse/" + std::string(run.family)).c_str(), BM_Parse,
                                 std::string(run.family), run.parses)
        ->Arg(20000)
        ->Arg(200000)
        ->Arg(1000000)
        ->Unit(benchmark::kMillisecond);
  }
  for (const char* family :
       {"OneElement", "OneElementNamespaces", "DistinctNames", "EntityDeclarations"}) {
    benchmark::RegisterBenchmark(("BM_Libxml2/" + std::string(family)).c_str(), BM_Libxml2,
                                 std::string(family))
        ->Arg(20000)
        ->Arg(200000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  miravex_bench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto& t = reporter.times;
  const auto ratio = [&](const std::string& name, const char* a, const char* b) {
    return reporter.Ratio(name + "/" + a, name + "/" + b);
  };
  std::printf("\nTime over the time at 20000 items (the input grows 10x, then 50x)\n");
  for (const auto& [family, maker] : Families()) {
    const std::string ours = "BM_Parse/" + family;
    const std::string theirs = "BM_Libxml2/" + family;
    if (t.count(ours + "/20000")) {
      std::printf("  %-22s 200000: %5.1f  1000000: %5.1f\n", family.c_str(),
                  ratio(ours, "200000", "20000"), ratio(ours, "1000000", "20000"));
    }
    if (t.count(theirs + "/20000")) {
      std::printf("  %-22s 200000: %5.1f  (libxml2 alone)\n", family.c_str(),
                  ratio(theirs, "200000", "20000"));
    }
  }
  std::printf("\nTime over the time of the same elements written out\n");
  for (const char* family : {"EntityReferences", "DefaultsOnEveryElement"}) {
    const std::string ours = std::string("BM_Parse/") + family;
    std::printf("  %-22s", family);
    for (const char* n : {"20000", "200000", "1000000"}) {
      const std::string theirs = std::string("BM_Parse/ElementsWrittenOut/") + n;
      if (t.count(ours + "/" + n) && t.count(theirs)) {
        std::printf("  %s: %5.2f", n, reporter.Ratio(ours + "/" + n, theirs));
      }
    }
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
