// Matching a run's turning points to a plan's supports.
//
// Along the run both lists are put into one increasing coordinate in metres:
// u for the run (its km times the run's direction), v for the plan (its km
// times the same direction), so that a matched pair has v close to u up to a
// start offset and a slowly varying odometer scale. A beam search over
// monotone alignments then finds the cheapest explanation of the turning
// points: each step either matches the next turning point to a later plan
// support, the span's length agreeing with the plan's under the state's own
// scale estimate (a squared error in units of the turning points' jitter,
// plus a cost when the zigzag's side disagrees with the design), or leaves it
// as a turning point of no support. Plan supports passed over cost little
// where the run did not measure them and more where it did (a missing
// registration). A path starts at one of the first turning points within
// reach of a plan support, the start offset costing a little. The surviving
// matches are then checked against a line fitted through their neighbours:
// one farther than the match distance from it is dropped.

#include "lineplan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace railmeas {

namespace {

// The costs, in squared jitters.
// How far a turning point usually lies from its support's position: a third
// of the match distance (which bounds it), so that a turning point within
// the bound costs less than leaving it and its support unmatched.
constexpr double JITTER_SHARE = 1.0 / 3.0;
constexpr double EXTRA_COST = 4.0;      // a turning point left unmatched
constexpr double MISSING_COST = 4.0;    // a plan support passed over where the run measured
constexpr double UNSEEN_COST = 0.3;     // a plan support passed over where the run did not measure
constexpr double SIDE_COST = 6.0;       // a match whose side is not the design's
constexpr double START_SIGMA_M = 25.0;  // the usual size of a start error
// How far the first matched support may lie from its plan support, and how
// many of the first turning points a path may start at.
constexpr double START_REACH_M = 120.0;
constexpr std::size_t START_CANDIDATES = 8;
// A support this close to a stretch not measured, or to the run's ends, is
// not expected to show a turning point; nor one within the match distance of
// a turning point at a gap's edge.
constexpr double UNSEEN_MARGIN_M = 5.0;
// The beam: at most this many states, none costlier than the best by more.
constexpr std::size_t BEAM_STATES = 8;
constexpr double BEAM_MARGIN = 12.0;
// The scale estimate: sums of run and plan metres, older spans fading.
constexpr double SCALE_MEMORY = 0.9;
constexpr double SCALE_PRIOR_M = 200.0;
constexpr double SCALE_BOUND = 0.05;
// The check of each match against a line through its neighbours.
constexpr std::size_t CHECK_NEIGHBOURS = 4;

struct Node
{
    std::uint32_t measured;
    std::uint32_t plan;
    std::int32_t parent;
};

struct State
{
    std::uint32_t plan;     // position in the plan's run order of the last match
    std::uint32_t measured; // position among the usable turning points of the last match
    double runSum;          // the scale estimate's sums
    double planSum;
    double cost;
    std::int32_t node;      // this state's last match, or -1 while not made yet
    std::int32_t parent;    // the node before it, for a state whose node is not made yet
    bool pending;
    double scale() const { return runSum / planSum; }
};

class Matcher
{
public:
    Matcher(const LinePlan& plan, const MeasuredRun& run, const SupportMatchOptions& options)
        : m_plan(plan), m_run(run), m_distance(options.matchDistanceM)
    {
        m_direction = run.lastKm < run.firstKm ? -1.0 : 1.0;
        if (run.lastKm == run.firstKm && run.supports.size() >= 2 &&
            run.supports.back().km < run.supports.front().km)
            m_direction = -1.0;
        m_uStart = std::min(u(run.firstKm), u(run.lastKm));
        m_uEnd = std::max(u(run.firstKm), u(run.lastKm));
        for (std::size_t k = 0; k < run.supports.size(); ++k) {
            const MeasuredSupport& m = run.supports[k];
            if (!std::isfinite(m.km))
                throw std::invalid_argument("matchSupports: a turning point's km is not finite");
            m_uStart = std::min(m_uStart, u(m.km));
            m_uEnd = std::max(m_uEnd, u(m.km));
            if (!m.atDropoutEdge) {
                m_usable.push_back(k);
                m_u.push_back(u(m.km));
            } else {
                // A support beside a gap's edge is hidden by the edge's own turning point.
                m_unseen.push_back({u(m.km) - m_distance, u(m.km) + m_distance});
            }
        }
        // The plan in the run's order.
        const std::size_t n = plan.supports.size();
        const bool sameOrder = plan.fallingKm == (m_direction < 0);
        for (std::size_t q = 0; q < n; ++q) {
            const std::size_t p = sameOrder ? q : n - 1 - q;
            m_planOrder.push_back(p);
            m_v.push_back(u(plan.supports[p].km));
        }
        for (const UnmeasuredStretch& s : run.unmeasured) {
            if (!std::isfinite(s.fromKm) || !std::isfinite(s.toKm))
                throw std::invalid_argument("matchSupports: a stretch not measured has a km that is not finite");
            const double a = std::min(u(s.fromKm), u(s.toKm)) - UNSEEN_MARGIN_M;
            const double b = std::max(u(s.fromKm), u(s.toKm)) + UNSEEN_MARGIN_M;
            m_unseen.push_back({a, b});
        }
        std::sort(m_unseen.begin(), m_unseen.end());
        // Merged, so that the look-up is one search.
        std::vector<std::pair<double, double>> merged;
        for (const auto& s : m_unseen) {
            if (!merged.empty() && s.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, s.second);
            else
                merged.push_back(s);
        }
        m_unseen = std::move(merged);
        // Where the walk of unseenAfter starts for each turning point: the
        // stretches are merged, so their ends rise too.
        m_unseenFrom.resize(m_u.size());
        std::size_t k = 0;
        for (std::size_t a = 0; a < m_u.size(); ++a) {
            while (k < m_unseen.size() && m_unseen[k].second < m_u[a])
                ++k;
            m_unseenFrom[a] = k;
        }
    }

    SupportMatch run()
    {
        const std::vector<std::pair<std::size_t, std::size_t>> pairs = checked(align());
        return rows(pairs);
    }

private:
    double u(double km) const { return m_direction * km * 1000.0; }

    bool coveredByPlan(double uu) const
    {
        return !m_v.empty() && uu >= m_v.front() - START_REACH_M && uu <= m_v.back() + START_REACH_M;
    }

    bool unseenAt(double uu) const
    {
        if (uu < m_uStart + UNSEEN_MARGIN_M || uu > m_uEnd - UNSEEN_MARGIN_M)
            return true;
        const auto at = std::upper_bound(m_unseen.begin(), m_unseen.end(),
                                         std::make_pair(uu, std::numeric_limits<double>::infinity()));
        return at != m_unseen.begin() && uu <= std::prev(at)->second;
    }

    // The same for a position at or after usable turning point a: a short
    // walk from the stretches that end after it.
    bool unseenAfter(std::size_t a, double uu) const
    {
        if (uu < m_uStart + UNSEEN_MARGIN_M || uu > m_uEnd - UNSEEN_MARGIN_M)
            return true;
        for (std::size_t k = m_unseenFrom[a]; k < m_unseen.size() && m_unseen[k].first <= uu; ++k)
            if (uu <= m_unseen[k].second)
                return true;
        return false;
    }

    // The cost of passing over a plan support expected at run position uu.
    double passCost(double uu) const
    {
        if (uu < m_uStart || uu > m_uEnd)
            return 0.0;
        return unseenAt(uu) ? UNSEEN_COST : MISSING_COST;
    }
    double passCostAfter(std::size_t a, double uu) const
    {
        if (uu < m_uStart || uu > m_uEnd)
            return 0.0;
        return unseenAfter(a, uu) ? UNSEEN_COST : MISSING_COST;
    }

    // Before any match: a turning point within reach of the plan's ends costs.
    double extraCost(std::size_t a) const { return coveredByPlan(m_u[a]) ? EXTRA_COST : 0.0; }
    // After one: where the state places it in the plan (the run's km drift
    // away from the plan's over a long run).
    double extraCost(const State& st, std::size_t a) const
    {
        return coveredByPlan(m_v[st.plan] + (m_u[a] - m_u[st.measured]) / st.scale()) ? EXTRA_COST : 0.0;
    }

    double sideCost(std::size_t a, std::size_t q) const
    {
        const double design = m_plan.supports[m_planOrder[q]].stagger;
        const double measured = m_run.supports[m_usable[a]].stagger;
        if (std::isnan(design) || design == 0.0 || measured == 0.0 || std::isnan(measured))
            return 0.0;
        return (design < 0) != (measured < 0) ? SIDE_COST : 0.0;
    }

    std::vector<std::pair<std::size_t, std::size_t>> align()
    {
        const std::size_t nm = m_u.size();
        if (nm == 0 || m_v.empty())
            return {};
        std::vector<Node> nodes;
        nodes.reserve(2 * nm);
        std::vector<State> states;
        std::vector<State> next;
        double prefix = 0.0; // the extras before the current turning point
        std::size_t starts = 0;
        for (std::size_t a = 0; a < nm; ++a) {
            next.clear();
            for (const State& st : states) {
                State stay = st;
                stay.cost += extraCost(st, a);
                next.push_back(stay);
                extend(st, a, next);
            }
            if (starts < START_CANDIDATES && coveredByPlan(m_u[a])) {
                ++starts;
                begin(a, prefix, next);
            }
            prefix += extraCost(a);
            prune(next, nodes);
            states.swap(next);
        }
        // The end: plan supports after the last match the run still covers.
        double best = std::numeric_limits<double>::infinity();
        std::int32_t bestNode = -1;
        for (const State& st : states) {
            double cost = st.cost;
            for (std::size_t q = st.plan + 1; q < m_v.size(); ++q) {
                const double uu = m_u[st.measured] + st.scale() * (m_v[q] - m_v[st.plan]);
                if (uu > m_uEnd)
                    break;
                cost += passCostAfter(st.measured, uu);
            }
            if (cost < best) {
                best = cost;
                bestNode = st.node;
            }
        }
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        for (std::int32_t k = bestNode; k >= 0; k = nodes[static_cast<std::size_t>(k)].parent)
            pairs.emplace_back(nodes[static_cast<std::size_t>(k)].measured, nodes[static_cast<std::size_t>(k)].plan);
        std::reverse(pairs.begin(), pairs.end());
        return pairs;
    }

    // Paths that start by matching turning point a.
    void begin(std::size_t a, double prefix, std::vector<State>& out) const
    {
        const double ua = m_u[a];
        const auto first = std::lower_bound(m_v.begin(), m_v.end(), ua - START_REACH_M);
        for (auto it = first; it != m_v.end() && *it <= ua + START_REACH_M; ++it) {
            const std::size_t q = static_cast<std::size_t>(it - m_v.begin());
            const double offset = (*it - ua) / START_SIGMA_M;
            double cost = prefix + offset * offset + sideCost(a, q);
            // Plan supports before it that the run covers.
            for (std::size_t p = q; p-- > 0;) {
                const double uu = ua + (m_v[p] - m_v[q]);
                if (uu < m_uStart)
                    break;
                cost += passCost(uu);
            }
            out.push_back({static_cast<std::uint32_t>(q), static_cast<std::uint32_t>(a), SCALE_PRIOR_M,
                           SCALE_PRIOR_M, cost, -1, -1, true});
        }
    }

    // Paths that go on from st by matching turning point a.
    void extend(const State& st, std::size_t a, std::vector<State>& out) const
    {
        const double s = st.scale();
        const double dm = m_u[a] - m_u[st.measured];
        const double predicted = m_v[st.plan] + dm / s;
        // The candidates: usually the next support or the one after it, so
        // a few steps are tried before a search.
        const double from = predicted - m_distance / s;
        auto it = m_v.begin() + st.plan + 1;
        for (int step = 0; step < 4 && it != m_v.end() && *it < from; ++step)
            ++it;
        if (it != m_v.end() && *it < from)
            it = std::lower_bound(it, m_v.end(), from);
        for (; it != m_v.end() && *it <= predicted + m_distance / s; ++it) {
            const std::size_t q = static_cast<std::size_t>(it - m_v.begin());
            const double dv = m_v[q] - m_v[st.plan];
            const double e = dm - s * dv;
            if (std::fabs(e) > m_distance)
                continue;
            const double jitter = m_distance * JITTER_SHARE;
            double cost = st.cost + (e / jitter) * (e / jitter) + sideCost(a, q);
            for (std::size_t p = st.plan + 1; p < q; ++p)
                cost += passCostAfter(st.measured, m_u[st.measured] + s * (m_v[p] - m_v[st.plan]));
            State n = st;
            n.runSum = st.runSum * SCALE_MEMORY + dm;
            n.planSum = st.planSum * SCALE_MEMORY + dv;
            // The scale stays within its bound.
            const double scale = std::clamp(n.runSum / n.planSum, 1.0 - SCALE_BOUND, 1.0 + SCALE_BOUND);
            n.runSum = scale * n.planSum;
            n.plan = static_cast<std::uint32_t>(q);
            n.measured = static_cast<std::uint32_t>(a);
            n.cost = cost;
            n.parent = st.node;
            n.node = -1;
            n.pending = true;
            out.push_back(n);
        }
    }

    static void prune(std::vector<State>& states, std::vector<Node>& nodes)
    {
        // Cheapest first (on equal costs the earlier plan support, then the
        // earlier turning point): a handful of states, sorted in place.
        const auto before = [](const State& x, const State& y) {
            if (x.cost != y.cost)
                return x.cost < y.cost;
            if (x.plan != y.plan)
                return x.plan < y.plan;
            return x.measured < y.measured;
        };
        for (std::size_t k = 1; k < states.size(); ++k)
            for (std::size_t j = k; j > 0 && before(states[j], states[j - 1]); --j)
                std::swap(states[j], states[j - 1]);
        // One state per last match, the cheapest; within the margin of the best.
        std::size_t kept = 0;
        for (std::size_t k = 0; k < states.size() && kept < BEAM_STATES; ++k) {
            if (states[k].cost > states.front().cost + BEAM_MARGIN)
                break;
            bool seen = false;
            for (std::size_t j = 0; j < kept && !seen; ++j)
                seen = states[j].plan == states[k].plan && states[j].measured == states[k].measured;
            if (!seen)
                states[kept++] = states[k];
        }
        states.resize(kept);
        for (State& st : states)
            if (st.pending) {
                nodes.push_back({st.measured, st.plan, st.parent});
                st.node = static_cast<std::int32_t>(nodes.size() - 1);
                st.pending = false;
            }
    }

    // The matches that lie within the match distance of a line through
    // their neighbours (the drift corrected locally).
    std::vector<std::pair<std::size_t, std::size_t>> checked(const std::vector<std::pair<std::size_t, std::size_t>>& pairs) const
    {
        const std::size_t n = pairs.size();
        if (n < 3)
            return pairs;
        std::vector<std::pair<std::size_t, std::size_t>> out;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t lo = k >= CHECK_NEIGHBOURS ? k - CHECK_NEIGHBOURS : 0;
            const std::size_t hi = std::min(n - 1, k + CHECK_NEIGHBOURS);
            // Least squares of v - u against u over the neighbours, in
            // coordinates centred on this match for good conditioning.
            double su = 0, sr = 0, suu = 0, sur = 0;
            std::size_t count = 0;
            const double u0 = m_u[pairs[k].first];
            for (std::size_t j = lo; j <= hi; ++j) {
                if (j == k)
                    continue;
                const double x = m_u[pairs[j].first] - u0;
                const double r = m_v[pairs[j].second] - m_u[pairs[j].first];
                su += x;
                sr += r;
                suu += x * x;
                sur += x * r;
                ++count;
            }
            const double c = static_cast<double>(count);
            const double det = c * suu - su * su;
            const double at0 = det > 0 ? (sr * suu - su * sur) / det : sr / c;
            const double residual = (m_v[pairs[k].second] - u0) - at0;
            if (std::fabs(residual) <= m_distance)
                out.push_back(pairs[k]);
        }
        return out;
    }

    SupportMatch rows(const std::vector<std::pair<std::size_t, std::size_t>>& pairs) const
    {
        SupportMatch result;
        std::vector<double> runKm, planKm;
        std::vector<char> planMatched(m_v.size(), 0);
        std::vector<std::size_t> measuredPlan(m_run.supports.size(), NO_INDEX);
        for (const auto& [a, q] : pairs) {
            const std::size_t k = m_usable[a];
            const std::size_t p = m_planOrder[q];
            runKm.push_back(m_run.supports[k].km);
            planKm.push_back(m_plan.supports[p].km);
            planMatched[q] = 1;
            measuredPlan[k] = p;
            result.largestCorrectionM =
                std::max(result.largestCorrectionM, std::fabs(planKm.back() - runKm.back()) * 1000.0);
        }
        result.correction = KmCorrection(runKm, planKm);
        // The plan's rows without a turning point (few, as a rule), then the
        // turning points' rows made in run order and merged with them, a
        // turning point first at one position.
        std::vector<std::pair<double, SupportRow>> planRows;
        for (std::size_t q = 0; q < m_v.size(); ++q) {
            if (planMatched[q])
                continue;
            const std::size_t p = m_planOrder[q];
            const double recorded = result.correction.runKm(m_plan.supports[p].km);
            const double uu = u(recorded);
            if (uu < m_uStart || uu > m_uEnd)
                continue;
            SupportRow row;
            row.plan = p;
            row.recordedKm = recorded;
            row.km = m_plan.supports[p].km;
            row.status = unseenAt(uu) ? SupportStatus::unseen : SupportStatus::missing;
            ++(row.status == SupportStatus::unseen ? result.unseen : result.missing);
            planRows.emplace_back(uu, row);
        }
        result.rows.reserve(m_run.supports.size() + planRows.size());
        std::size_t extraNotAtEdge = 0;
        std::size_t j = 0;
        for (std::size_t k = 0; k < m_run.supports.size(); ++k) {
            const MeasuredSupport& m = m_run.supports[k];
            const double uk = u(m.km);
            while (j < planRows.size() && planRows[j].first < uk)
                result.rows.push_back(planRows[j++].second);
            SupportRow row;
            row.measured = k;
            row.recordedKm = m.km;
            if (measuredPlan[k] != NO_INDEX) {
                row.status = SupportStatus::matched;
                row.plan = measuredPlan[k];
                row.km = m_plan.supports[row.plan].km;
                ++result.matched;
            } else {
                row.status = SupportStatus::extra;
                row.km = result.correction.planKm(m.km);
                ++result.extra;
                if (!m.atDropoutEdge)
                    ++extraNotAtEdge;
            }
            result.rows.push_back(row);
        }
        while (j < planRows.size())
            result.rows.push_back(planRows[j++].second);
        const std::size_t evidence = result.matched + result.missing + extraNotAtEdge;
        result.belongs = result.matched >= 3 && 2 * result.matched >= evidence;
        return result;
    }

    const LinePlan& m_plan;
    const MeasuredRun& m_run;
    double m_distance;
    double m_direction = 1.0;
    double m_uStart = 0.0;
    double m_uEnd = 0.0;
    std::vector<std::size_t> m_usable; // turning points not at a gap's edge
    std::vector<double> m_u;           // their run positions
    std::vector<std::size_t> m_planOrder;
    std::vector<double> m_v;
    std::vector<std::pair<double, double>> m_unseen; // sorted, merged
    std::vector<std::size_t> m_unseenFrom;
};

} // namespace

void checkSupportMatchOptions(const SupportMatchOptions& options)
{
    if (!(std::isfinite(options.matchDistanceM) && options.matchDistanceM > 0))
        throw std::invalid_argument("match_distance: must be a positive finite number of metres");
}

SupportMatch matchSupports(const LinePlan& plan, const MeasuredRun& run, const SupportMatchOptions& options)
{
    checkSupportMatchOptions(options);
    if (!std::isfinite(run.firstKm) || !std::isfinite(run.lastKm))
        throw std::invalid_argument("matchSupports: the run's km are not finite");
    Matcher matcher(plan, run, options);
    return matcher.run();
}

} // namespace railmeas
