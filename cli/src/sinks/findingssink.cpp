/*
 * Turns a channel's findings, and for stagger with positions the supports, into CSV text and
 * writes each table to its own file. outputs() alone settles which paths an input yields and in
 * what order; plan() registers them and write() picks them by position, so the two agree. write()
 * has the supports rendered on another thread while it renders the findings itself, then writes
 * the findings first. The header and the row function test the same condition, which keeps their
 * columns in step.
 */
#include "findingssink.h"

#include "outputplan.h"
#include "valueoutput.h"

#include <algorithm>
#include <future>

namespace railmeas {

namespace {

// The header and the rows' text. A row's numbers in their shortest exact
// text take most of the time, so a long table is rendered in up to four
// parts side by side and joined in order.
template <typename Row, typename Append>
std::string renderRows(const char* header, const std::vector<Row>& rows, Append append)
{
    const auto render = [&](std::size_t begin, std::size_t end) {
        std::string text;
        text.reserve(96 * (end - begin));
        for (std::size_t i = begin; i < end; ++i) {
            append(text, rows[i]);
            text += '\n';
        }
        return text;
    };
    constexpr std::size_t ROWS_PER_PART = 8192;
    // One part per full 8192 rows, held between one and four: 16383 rows stay in one part, 20000
    // make two of 10000, 40000 make four of 10000. An empty table still gets one part, and the
    // text is then the header line alone.
    const std::size_t parts = std::clamp<std::size_t>(rows.size() / ROWS_PER_PART, 1, 4);
    const std::size_t perPart = (rows.size() + parts - 1) / parts;
    std::vector<std::future<std::string>> later;
    // Rounding perPart up can push the last end past the table, hence the min: 32769 rows give
    // four parts of 8193, and 4 * 8193 is 32772.
    for (std::size_t p = 1; p < parts; ++p)
        later.push_back(std::async(std::launch::async, render, std::min(rows.size(), p * perPart),
                                   std::min(rows.size(), (p + 1) * perPart)));
    std::string text = std::string(header) + "\n" + render(0, std::min(rows.size(), perPart));
    // get() waits for its part and rethrows an exception from it.
    for (std::future<std::string>& part : later)
        text += part.get();
    return text;
}

} // namespace

std::string findingsFileHeader(const FindingsResult& found)
{
    return found.line && found.linePlan ? lineFindingsHeader() : std::string(FINDINGS_HEADER);
}

void appendFindingsFileRow(std::string& out, const FindingsResult& found, std::size_t k, ValueDigits digits)
{
    appendFindingRow(out, found.table.rows[k], digits);
    if (found.line && found.linePlan)
        appendFindingSupports(out, *found.linePlan, found.line->supportBefore[k], found.line->supportAfter[k]);
}

std::vector<std::string> FindingsTextSink::outputs(const std::string& input) const
{
    std::vector<std::string> outputs = {derivedOutputPath(input, "_findings.csv", m_outputDir)};
    if (m_supports)
        outputs.push_back(derivedOutputPath(input, "_supports.csv", m_outputDir));
    return outputs;
}

void FindingsTextSink::plan(const std::vector<std::string>& inputs, OutputPlan& plan) const
{
    for (const std::string& input : inputs)
        for (const std::string& output : outputs(input))
            plan.add(output);
}

void FindingsTextSink::write(const ChannelResult& result, FileRecord& record, Progress& progress) const
{
    if (!result.findings)
        return;
    const std::vector<std::string> paths = outputs(result.input);
    const Findings& table = result.findings->table;

    // The supports' text is made beside the findings'. Along a line plan
    // the supports are the plan's and the findings name theirs.
    const FindingsResult& found = *result.findings;
    const LinePlan* plan = found.line ? found.linePlan.get() : nullptr;
    std::future<std::string> supports;
    if (m_supports && plan) {
        const std::string fingerprint = plan->fingerprint();
        const std::string header = lineSupportsHeader(*plan);
        // fingerprint and header are copied because they end with this block while the task may
        // still run. The rest is held by reference to objects declared before the future, whose
        // destructor waits for the task if an exception leaves write().
        supports = std::async(std::launch::async, [&, fingerprint, header] {
            return renderRows(header.c_str(), found.line->supports, [&](std::string& out, const LineSupport& row) {
                appendLineSupportRow(out, *plan, fingerprint, row, table.supports, m_digits);
            });
        });
    } else if (m_supports) {
        supports = std::async(std::launch::async,
                              [&] { return renderRows(SUPPORTS_HEADER, table.supports, appendSupportRow); });
    }
    // The rows by index: along a line plan each with its supports.
    std::vector<std::size_t> index(table.rows.size());
    for (std::size_t k = 0; k < index.size(); ++k)
        index[k] = k;
    const std::string header = findingsFileHeader(found);
    const std::string findings = renderRows(header.c_str(), index, [&](std::string& out, std::size_t k) {
        appendFindingsFileRow(out, found, k, m_digits);
    });
    progress.stage("writing " + paths[0]);
    writeTextFileAtomically(paths[0], findings, "the findings");
    record.outputs.push_back(paths[0]);

    if (m_supports) {
        progress.stage("writing " + paths[1]);
        // An exception from rendering the supports surfaces here, after the findings file has been
        // written and recorded.
        writeTextFileAtomically(paths[1], supports.get(), "the supports");
        record.outputs.push_back(paths[1]);
    }
}

} // namespace railmeas
