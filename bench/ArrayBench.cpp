// Speed and memory of the array form: writing, reading, building the DOM,
// deduplicating and searching, with libxml2's own streaming reader and tree
// as references for reading. After the runs it prints our read time over each
// reference, how the time per credential grows from 10,000 to 100,000
// credentials, and the peak memory of one read against the text's size.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "QELIXMLDOMDocumentBuilder.h"
#include "QELListOfQELSSOCredential.h"

namespace {

QELSSOCredential Credential(int i) {
  const std::string n = std::to_string(i);
  QELSSOCredentialDescriptor descriptor;
  descriptor.SetName(("login-" + n).c_str());
  descriptor.SetType("password");
  descriptor.SetValidator("^[A-Za-z0-9]{8,64}$");
  descriptor.SetPasswordState(1);
  QELSSOCredential c;
  c.SetDescriptor(descriptor);
  c.SetCredentialName(("intranet-" + n).c_str());
  c.SetCredentialApplicationType("web & portal");
  c.SetCredentialApplicationID(("app-" + std::to_string(i % 97)).c_str());
  c.SetOwner(("user" + std::to_string(i % 1013) + "@example.org").c_str());
  c.SetCredentialValue(("s" + n + "<secret>" + n).c_str());
  return c;
}

const QELListOfQELSSOCredential& List(int n) {
  static std::map<int, QELListOfQELSSOCredential> lists;
  auto [it, inserted] = lists.try_emplace(n);
  if (inserted) {
    for (int i = 0; i < n; ++i) it->second.Append(Credential(i));
  }
  return it->second;
}

const QELUnicodeString& Text(int n) {
  static std::map<int, QELUnicodeString> texts;
  auto [it, inserted] = texts.try_emplace(n);
  if (inserted) QELListOfQELSSOCredential(List(n)).ConvertToString(it->second);
  return it->second;
}

void SetCounters(benchmark::State& state, int n) {
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Text(n).GetUTF8Length()));
}

void BM_WriteArray(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  QELListOfQELSSOCredential list(List(n));
  Text(n);
  // One output string, emptied but kept between iterations: the writer's
  // cost, not that of the kernel handing out fresh pages for 28 MB each time.
  QELUnicodeString text;
  for (auto _ : state) {
    text.Clear();
    list.ConvertToString(text);
    benchmark::DoNotOptimize(text.GetUTF8Length());
  }
  SetCounters(state, n);
}

void BM_ReadArray(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  QELUnicodeString text(Text(n));
  for (auto _ : state) {
    QELListOfQELSSOCredential list(text);
    if (list.Size() != n) state.SkipWithError("wrong number of credentials read");
  }
  SetCounters(state, n);
}

void BM_ParseDom(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  QELUnicodeString text(Text(n));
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
    if (builder->Parse(source, document, names, values, resolver, handler) != S_OK) {
      state.SkipWithError("parse failed");
    }
  }
  SetCounters(state, n);
}

// The reference floor: libxml2's streaming reader pulling every attribute and
// text into plain strings.
void BM_Libxml2Reader(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const QELUnicodeString& text = Text(n);
  for (auto _ : state) {
    std::vector<std::string> fields;
    xmlTextReaderPtr reader = xmlReaderForMemory(
        text.ConvertToUTF8(), static_cast<int>(text.GetUTF8Length()), nullptr, "UTF-8", 0);
    while (xmlTextReaderRead(reader) == 1) {
      const int type = xmlTextReaderNodeType(reader);
      if (type == XML_READER_TYPE_ELEMENT) {
        while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
          fields.emplace_back(reinterpret_cast<const char*>(xmlTextReaderConstValue(reader)));
        }
      } else if (type == XML_READER_TYPE_TEXT) {
        fields.emplace_back(reinterpret_cast<const char*>(xmlTextReaderConstValue(reader)));
      }
    }
    xmlFreeTextReader(reader);
    benchmark::DoNotOptimize(fields.size());
  }
  SetCounters(state, n);
}

void CollectTree(xmlNodePtr element, std::vector<std::string>& fields) {
  for (xmlAttrPtr a = element->properties; a; a = a->next) {
    xmlChar* value = xmlNodeListGetString(element->doc, a->children, 1);
    fields.emplace_back(reinterpret_cast<const char*>(value));
    xmlFree(value);
  }
  for (xmlNodePtr child = element->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) CollectTree(child, fields);
    if (child->type == XML_TEXT_NODE) {
      fields.emplace_back(reinterpret_cast<const char*>(child->content));
    }
  }
}

// The second reference: libxml2's own tree, built and walked.
void BM_Libxml2Tree(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const QELUnicodeString& text = Text(n);
  for (auto _ : state) {
    std::vector<std::string> fields;
    xmlDocPtr document = xmlReadMemory(text.ConvertToUTF8(), static_cast<int>(text.GetUTF8Length()),
                                       nullptr, "UTF-8", 0);
    CollectTree(xmlDocGetRootElement(document), fields);
    xmlFreeDoc(document);
    benchmark::DoNotOptimize(fields.size());
  }
  SetCounters(state, n);
}

void BM_RemoveDuplicates(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  QELListValQELSSOCredential source;
  for (int i = 0; i < n; ++i) source.Append(Credential(i % 1000 == 999 ? i - 500 : i));
  for (auto _ : state) {
    state.PauseTiming();
    QELListValQELSSOCredential list(source);
    state.ResumeTiming();
    benchmark::DoNotOptimize(list.RemoveDuplicates());
    state.PauseTiming();
    { QELListValQELSSOCredential gone(std::move(list)); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_LocateLastByName(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const QELListOfQELSSOCredential& list = List(n);
  const QELUnicodeString name(("intranet-" + std::to_string(n - 1)).c_str());
  for (auto _ : state) benchmark::DoNotOptimize(list.Locate(name, 1));
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_WriteArray)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadArray)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDom)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2Reader)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2Tree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveDuplicates)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateLastByName)->Arg(100000)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // With --benchmark_repetitions the median stands for the benchmark.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration) {
        times.try_emplace(run.run_name.str(), run.GetAdjustedRealTime());
      } else if (run.aggregate_name == "median") {
        times[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

long StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

// Peak resident memory of one read of `n` credentials beyond what the
// process held before it, in kilobytes.
long MeasurePeakRead(int n) {
  QELUnicodeString text(Text(n));
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
  const long before = StatusKilobytes("VmRSS:");
  {
    QELListOfQELSSOCredential list(text);
    benchmark::DoNotOptimize(list.Size());
  }
  return StatusKilobytes("VmHWM:") - before;
}

constexpr char kPeakChildFlag[] = "--measure-peak-read";

// The same, measured in a fresh process that holds nothing but the text, so
// that the runs before it leave no trace in the figure.
double PeakReadMegabytes(int n) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    const std::string count = std::to_string(n);
    execl("/proc/self/exe", "array_bench", kPeakChildFlag, count.c_str(), nullptr);
    _exit(127);
  }
  close(pipeFds[1]);
  char buffer[64] = {};
  const ssize_t got = read(pipeFds[0], buffer, sizeof buffer - 1);
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return got > 0 ? std::atol(buffer) / 1024.0 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == kPeakChildFlag) {
    std::printf("%ld\n", MeasurePeakRead(std::atoi(argv[2])));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto& t = reporter.times;
  const auto ratio = [&](const std::string& a, const std::string& b) {
    return t.count(a) && t.count(b) && t[b] > 0 ? t[a] / t[b] : 0.0;
  };
  std::printf("\nSummary\n");
  for (const char* n : {"10000", "100000"}) {
    const std::string ours = std::string("BM_ReadArray/") + n;
    std::printf("  read %6s: %.2fx libxml2 reader, %.2fx libxml2 tree\n", n,
                ratio(ours, std::string("BM_Libxml2Reader/") + n),
                ratio(ours, std::string("BM_Libxml2Tree/") + n));
  }
  std::printf("  read time per credential, 100000 over 10000: %.2f\n",
              ratio("BM_ReadArray/100000", "BM_ReadArray/10000") / 10);
  std::printf("  DOM build per credential, 100000 over 10000: %.2f\n",
              ratio("BM_ParseDom/100000", "BM_ParseDom/10000") / 10);
  std::printf("  write time per credential, 100000 over 1000: %.2f\n",
              ratio("BM_WriteArray/100000", "BM_WriteArray/1000") / 100);
  const double textMegabytes = Text(100000).GetUTF8Length() / 1048576.0;
  const double peak = PeakReadMegabytes(100000);
  std::printf("  read of 100000 credentials (%.1f MB of text): peak %.1f MB, %.2fx the text\n",
              textMegabytes, peak, peak / textMegabytes);
  benchmark::Shutdown();
  return 0;
}
