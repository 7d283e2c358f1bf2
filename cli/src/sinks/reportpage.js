// The night's page: the findings table and a zoomable chart per recording.
//
// Where the data comes from. The page's code takes everything it draws from
// one small interface, a source, whose methods all return Promises:
//
//   recordings()  -> {findingsHeader, recordings: [{name, kind, unit, samples,
//                     positions ("none" | "spaced" | "perSample"), startKm, endKm,
//                     findings (their count), lines: [[value, label], ...]}]}
//                    A recording's place in the list is its id below.
//   samples(id, first, last, points)
//                 -> {first, last, samples_per_point, raw_min, raw_max,
//                     filtered_min, filtered_max, km}
//                    Samples first..last (both included) in about `points`
//                    points: point k covers the samples from
//                    first + k * samples_per_point on (samples_per_point 1: each
//                    point is one sample; never below 1). The four arrays hold
//                    each point's extremes (NaN or null: no value there); km holds
//                    the km of each point's first sample (null: no positions).
//                    Optional: source, what the chart's data-source says
//                    ("samples" when every point is a sample as recorded, else
//                    the bucket size it was drawn from; from a server, the
//                    samples per point: "1" for single samples).
//   findings(id)  -> {rows, beyond}: rows, the findings file's text without its
//                    header (one line per finding, the columns of findingsHeader);
//                    beyond, per row how far beyond its limit (NaN: none), or null.
//   supports(id)  -> ascending sample numbers of the supports.
//   place(id, km) -> optional: where km lies in the recording, as its data
//                    has it: {sample (the nearest), fractional_sample, first_km,
//                    last_km} (null: the recording has no positions). Without
//                    it a ?km= is placed by the even spacing of the recording's
//                    first and last km.
//
// EmbeddedSource reads what a report carries in its JSON script elements
// (#night-data, and per recording #data-ID and #findings-ID); ServerSource
// asks `railmeas view`'s data interface (GET /api/recordings, /api/samples,
// /api/findings, /api/supports: the README) and turns its JSON into the
// same. The page takes window.railmeasSource when one is set before this
// script runs, else the embedded data when the page holds it, else the server.
// It needs #charts (a chart element per recording is made when it holds none)
// and, for the table, #findings with #filter-kind, #filter-recording,
// #findings-shown, #findings-pager and #findings-csv.
"use strict";
(function () {
  const KIND_COLOURS = {
    stagger: "rgba(230, 80, 60, 0.22)",
    height_low: "rgba(230, 80, 60, 0.22)",
    height_high: "rgba(230, 140, 30, 0.22)",
    gradient: "rgba(150, 60, 200, 0.20)",
    dropout: "rgba(120, 120, 120, 0.25)",
    span: "rgba(40, 150, 90, 0.18)",
  };
  const MARGIN = { left: 64, right: 12, top: 14, bottom: 34 };
  const MIN_SPAN = 8; // samples in the narrowest view
  const PAGE_ROWS = 1000; // findings rows on one page of the table
  const PRINT_ROWS = 20000; // at most, when the page is printed (some 400 pages of A4)

  function bytes(b64) {
    const text = atob(b64 || "");
    const out = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
    return out;
  }
  const floats = (b64) => { const b = bytes(b64); return new Float32Array(b.buffer, 0, b.length >> 2); };
  const words = (b64) => { const b = bytes(b64); return new Uint32Array(b.buffer, 0, b.length >> 2); };

  // ------------------------------------------------------------ the sources

  // The data a report carries in its page.
  class EmbeddedSource {
    constructor(doc) {
      this.doc = doc;
      this.night = JSON.parse(doc.getElementById("night-data").textContent);
      this.charts = new Map();
    }

    recordings() { return Promise.resolve(this.night); }

    chartData(id) {
      let c = this.charts.get(id);
      if (c) return c;
      const element = this.doc.getElementById("data-" + id);
      const raw = JSON.parse(element.textContent);
      element.textContent = "";
      const meta = this.night.recordings[id];
      c = {
        n: meta.samples, positions: meta.positions, startKm: meta.startKm, stepKm: meta.stepKm, endKm: meta.endKm,
        bucketOffsetM: floats(raw.bucketOffsetM),
        levels: raw.levels.map((l) => ({
          size: l.bucketSize, rawMin: floats(l.rawMin), rawMax: floats(l.rawMax),
          filteredMin: floats(l.filteredMin), filteredMax: floats(l.filteredMax),
        })),
        details: raw.details.map((d) => {
          const r = floats(d.raw);
          return { first: d.first, end: d.first + r.length, raw: r, filtered: floats(d.filtered),
            offsetM: floats(d.offsetM), baseKm: d.baseKm };
        }),
        supports: words(raw.supports),
        // Along a line plan: each support's name and design value.
        supportLabels: raw.supportNames ? { names: raw.supportNames, design: floats(raw.supportDesign),
          earlier: raw.supportEarlier ? floats(raw.supportEarlier) : null } : null,
      };
      this.charts.set(id, c);
      return c;
    }

    // The km of (fractional) sample i, or null when the axis counts samples.
    kmAt(c, i) {
      if (c.positions === "spaced") return c.startKm + i * c.stepKm;
      if (c.positions !== "perSample") return null;
      for (const d of c.details) {
        if (i < d.first || i > d.end - 1) continue;
        const k = Math.max(0, Math.min(d.offsetM.length - 1, Math.floor(i - d.first)));
        const next = Math.min(d.offsetM.length - 1, k + 1);
        const t = i - d.first - k;
        return d.baseKm + (d.offsetM[k] + (next > k ? t * (d.offsetM[next] - d.offsetM[k]) : 0)) / 1000;
      }
      if (c.levels.length && c.bucketOffsetM.length) {
        const size = c.levels[0].size;
        const b = Math.max(0, Math.min(c.bucketOffsetM.length - 2, Math.floor(i / size)));
        const from = b * size;
        const to = b + 1 === c.bucketOffsetM.length - 1 ? c.n - 1 : (b + 1) * size;
        const t = to > from ? (i - from) / (to - from) : 0;
        return c.startKm + (c.bucketOffsetM[b] + t * (c.bucketOffsetM[b + 1] - c.bucketOffsetM[b])) / 1000;
      }
      return c.startKm + (c.n > 1 ? (i / (c.n - 1)) * (c.endKm - c.startKm) : 0);
    }

    // Per point, the extremes of the coarsest envelope level that still has
    // a bucket per point or finer; finer than every level, the samples where
    // the page carries them and the finest level elsewhere.
    samples(id, first, last, points) {
      const c = this.chartData(id);
      first = Math.max(0, Math.min(c.n - 1, Math.floor(first)));
      last = Math.max(first, Math.min(c.n - 1, Math.ceil(last)));
      const span = last - first + 1;
      let spp = span / Math.max(1, points);
      if (spp < 1) spp = 1;
      const P = Math.max(1, Math.ceil(span / spp));
      const out = {
        first, last, samples_per_point: spp,
        raw_min: new Float32Array(P).fill(NaN), raw_max: new Float32Array(P).fill(NaN),
        filtered_min: new Float32Array(P).fill(NaN), filtered_max: new Float32Array(P).fill(NaN),
        km: c.positions === "none" ? null : new Float64Array(P),
      };
      const put = (p, key, low, high) => {
        if (!(low <= high) || p < 0 || p >= P) return;
        const mn = out[key + "_min"], mx = out[key + "_max"];
        if (!(mn[p] <= low)) mn[p] = low;
        if (!(mx[p] >= high)) mx[p] = high;
      };
      const pointOf = (i) => Math.floor((i - first) / spp);
      let level = null;
      for (const l of c.levels) if (l.size <= spp) level = l;
      const covered = new Uint8Array(P);
      if (!level) {
        for (const d of c.details) {
          if (d.end <= first || d.first > last) continue;
          const a = Math.max(d.first, first), e = Math.min(d.end, last + 1);
          for (let i = a; i < e; i++) {
            const p = pointOf(i);
            put(p, "raw", d.raw[i - d.first], d.raw[i - d.first]);
            put(p, "filtered", d.filtered[i - d.first], d.filtered[i - d.first]);
          }
          // A point is the samples' alone when all its samples are carried.
          for (let p = Math.max(0, pointOf(a)); p < P; p++) {
            const from = first + Math.ceil(p * spp), to = Math.min(last + 1, first + Math.ceil((p + 1) * spp));
            if (from >= e) break;
            if (from >= d.first && to <= d.end) covered[p] = 1;
          }
        }
        if (c.levels.length) level = c.levels[0];
      }
      let all = true;
      if (level) {
        const b0 = Math.floor(first / level.size), b1 = Math.min(level.rawMin.length - 1, Math.floor(last / level.size));
        for (let b = b0; b <= b1; b++) {
          const from = Math.max(first, b * level.size), to = Math.min(last, (b + 1) * level.size - 1);
          for (let p = pointOf(from); p <= pointOf(to); p++) {
            if (covered[p]) continue;
            all = false;
            put(p, "raw", level.rawMin[b], level.rawMax[b]);
            put(p, "filtered", level.filteredMin[b], level.filteredMax[b]);
          }
        }
      }
      if (out.km) for (let p = 0; p < P; p++) out.km[p] = this.kmAt(c, first + p * spp);
      out.source = all ? "samples" : covered.some((v) => v) ? "samples+" + level.size : String(level.size);
      return Promise.resolve(out);
    }

    // Read once (the page caches what it asks for): the element's text is
    // let go after, which a night of a million findings needs.
    findings(id) {
      const element = this.doc.getElementById("findings-" + id);
      const f = JSON.parse(element.textContent);
      element.textContent = "";
      return Promise.resolve({ rows: f.rows, beyond: f.beyond === undefined ? null : floats(f.beyond) });
    }

    supports(id) { return Promise.resolve(this.chartData(id).supports); }
    supportLabels(id) { return Promise.resolve(this.chartData(id).supportLabels); }
  }

  // The same from `railmeas view`'s data interface (GET /api/recordings,
  // /api/samples, /api/findings, /api/supports; the README gives their JSON),
  // turned into what the page takes. A recording's findings and supports are
  // asked once the server has prepared it (filtered, its findings found);
  // until every recording is, #preparing says how many are still to come.
  class ServerSource {
    constructor(base) {
      this.base = base || "";
      this.ready = [];
      // The cookie holds the token from the first load on: the address shown
      // (and handed on, with ?km=) goes without it.
      const url = new URL(window.location.href);
      if (url.searchParams.has("token")) {
        url.searchParams.delete("token");
        history.replaceState(null, "", url.pathname + url.search + url.hash);
      }
    }
    get(path) {
      return fetch(this.base + path, { credentials: "same-origin" }).then((r) => {
        if (!r.ok) throw new Error(path + ": " + r.status + " " + r.statusText);
        return r.json();
      });
    }
    recordings() {
      return this.get("/api/recordings").then((list) => {
        this.watch(list);
        const header = list.length ? this.get("/api/findings?recording=0&limit=1").then((f) => f.header) : null;
        return Promise.resolve(header).then((findingsHeader) => ({
          findingsHeader,
          recordings: list.map((r) => ({
            name: r.name, kind: r.kind, unit: r.unit, samples: r.samples,
            positions: r.first_km === null ? "none" : "spaced",
            startKm: r.first_km, endKm: r.last_km,
            stepKm: r.first_km !== null && r.samples > 1 ? (r.last_km - r.first_km) / (r.samples - 1) : 0,
            findings: r.findings, lines: r.lines || [], error: r.error,
          })),
        }));
      });
    }
    // One promise per recording, kept once the server says it is prepared.
    watch(list) {
      const settle = [];
      this.ready = list.map(() => new Promise((resolve) => settle.push(resolve)));
      const note = document.getElementById("preparing");
      const update = (now) => {
        let done = 0;
        now.forEach((r, i) => { if (r.prepared) { done++; settle[i](r); } });
        if (note) {
          const broken = now.filter((r) => r.error).map((r) => r.error);
          note.textContent = (done < now.length
            ? "Still being prepared (filtered channels, findings, supports): " + (now.length - done) + " of " +
              now.length + " recordings; their charts and findings follow when they are ready. "
            : "") + (broken.length ? "Not shown: " + broken.join("; ") : "");
          note.hidden = note.textContent === "";
        }
        if (done < now.length)
          setTimeout(() => this.get("/api/recordings").then(update, () => setTimeout(() => update(now), 1000)), 250);
      };
      update(list);
    }
    // Every row of a paged list: the first page says how many there are,
    // the others are asked at once.
    pages(path, key) {
      const PAGE = 5000;
      const page = (offset) => this.get(path + "&limit=" + PAGE + "&offset=" + offset);
      return page(0).then((first) => {
        const more = [];
        for (let offset = PAGE; offset < first.total; offset += PAGE) more.push(page(offset));
        return Promise.all(more).then((rest) => ({
          header: first.header,
          rows: [first, ...rest].flatMap((p) => p[key]),
        }));
      });
    }
    samples(id, first, last, points) {
      return this.ready[id].then(() =>
        this.get("/api/samples?recording=" + id + "&first=" + first + "&last=" + last + "&points=" + points))
        .then((s) => {
          const n = s.raw_min.length;
          for (const key of ["raw_min", "raw_max", "filtered_min", "filtered_max"])
            s[key] = s[key] ? Float32Array.from(s[key], (v) => (v === null ? NaN : v)) : new Float32Array(n).fill(NaN);
          // The server's points are min and max of samples_per_point samples each.
          s.source = String(s.samples_per_point);
          return s;
        });
    }
    // The findings as the findings file's rows, in the columns of its header.
    findings(id) {
      return this.ready[id].then(() => this.pages("/api/findings?recording=" + id, "findings"))
        .then(({ header, rows }) => {
          const columns = (header || "").split(",");
          const cell = (v) => (v === null || v === undefined ? "" : String(v));
          return {
            rows: rows.map((f) => columns.map((c) => cell(f[c])).join(",")).join("\n"),
            beyond: Float32Array.from(rows, (f) => (f.beyond === null || f.beyond === undefined ? NaN : f.beyond)),
          };
        });
    }
    // A recording's supports as the server lists them, asked once. Along a
    // line plan each row names its plan support (empty on an extra one).
    supportRows(id) {
      if (!this.supportLists) this.supportLists = new Map();
      if (!this.supportLists.has(id))
        this.supportLists.set(id, this.ready[id].then(() => this.pages("/api/supports?recording=" + id, "supports"))
          .then(({ rows }) => rows));
      return this.supportLists.get(id);
    }
    // Along a line plan the plan's supports the run covers, as the report
    // has them; otherwise the turning points (one at a dropout's edge is no
    // support).
    supports(id) {
      return this.supportRows(id).then((rows) => {
        const along = rows.some((r) => r.support !== undefined);
        return Uint32Array.from(rows.filter((r) => (along ? r.support !== "" : r.turning_point === "support")),
          (r) => r.sample);
      });
    }
    // Where km lies in the recording, once the server has prepared it (its
    // km are then the plan's where there is one): GET /api/place, and the
    // recording's km range as served.
    place(id, km) {
      return this.ready[id].then((r) => {
        if (r.first_km === null || r.error) return null;
        return this.get("/api/place?recording=" + id + "&km=" + km).then((p) => ({
          sample: p.sample, fractional_sample: p.fractional_sample, first_km: r.first_km, last_km: r.last_km,
        }));
      });
    }
    // Their names and design values (the design height on a height
    // recording's chart), in the order of supports(id); null without a line
    // plan.
    supportLabels(id) {
      return Promise.all([this.ready[id], this.supportRows(id)]).then(([recording, rows]) => {
        if (!rows.some((r) => r.support !== undefined)) return null;
        const named = rows.filter((r) => r.support !== "");
        const design = recording.kind === "height" ? "design_height" : "design_stagger";
        return { names: named.map((r) => r.support),
          design: Float32Array.from(named, (r) => (r[design] === null || r[design] === undefined ? NaN : r[design])),
          earlier: null };
      });
    }
  }

  // ------------------------------------------------------------ the findings

  // The columns of the table: the findings file's columns by name, shown
  // the way a reader wants them; a column it does not know is shown as it is.
  const COLUMN_VIEWS = {
    kind: { title: "Kind", text: true },
    first_sample: { title: "Samples", samples: true },
    last_sample: { hidden: true },
    // km and lengths to the millimetre, a peak as its sample reads: the
    // findings file's own text.
    start_km: { title: "Start km", exact: true },
    end_km: { title: "End km", exact: true },
    length_m: { title: "Length m", exact: true },
    peak: { title: "Peak", exact: true, unit: true },
    peak_km: { title: "Peak km", exact: true },
    limit: { title: "Limit", decimals: 1, unit: true },
    unit: { hidden: true },
  };

  function peakUnit(kind, unit) {
    if (kind === "span" || kind === "dropout") return "m";
    if (kind === "gradient") return unit + "/m";
    return unit;
  }

  function csvField(text) {
    return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
  }

  // Every finding of the night in columns: the recording, the kind and the
  // sample numbers parsed at once (the charts and the filters need them),
  // each row's text kept for display and export, and a column parsed when
  // it is first sorted by.
  class Findings {
    constructor(header, names) {
      this.header = header;
      this.columns = header.split(",");
      this.names = names;
      this.lines = [];
      this.recording = [];
      this.kindCodes = [];
      this.kinds = [];
      this.first = [];
      this.last = [];
      this.beyond = [];
      this.local = [];
      this.keys = new Map();
      this.ranges = []; // per recording: [start, end) in the rows
    }

    add(id, data) {
      const col = (name) => this.columns.indexOf(name);
      const kindAt = col("kind"), firstAt = col("first_sample"), lastAt = col("last_sample");
      const start = this.lines.length;
      const text = data.rows || "";
      let k = 0;
      for (let at = 0; at < text.length;) {
        let end = text.indexOf("\n", at);
        if (end < 0) end = text.length;
        const line = text.substring(at, end);
        at = end + 1;
        if (!line) continue;
        const fields = line.split(",", Math.max(kindAt, firstAt, lastAt) + 1);
        let code = this.kinds.indexOf(fields[kindAt]);
        if (code < 0) { code = this.kinds.length; this.kinds.push(fields[kindAt]); }
        this.lines.push(line);
        this.recording.push(id);
        this.kindCodes.push(code);
        this.first.push(Number(fields[firstAt]));
        this.last.push(Number(fields[lastAt]));
        this.beyond.push(data.beyond && k < data.beyond.length ? data.beyond[k] : NaN);
        this.local.push(k++);
      }
      this.ranges[id] = [start, this.lines.length];
      this.keys.clear();
    }

    get size() { return this.lines.length; }
    fields(row) { return this.lines[row].split(","); }
    kind(row) { return this.kinds[this.kindCodes[row]]; }

    // Sort keys of a column: numbers (NaN where empty) or ranks of texts.
    key(column) {
      let key = this.keys.get(column);
      if (key) return key;
      const n = this.size;
      if (column === "recording") {
        const order = this.names.map((name, i) => [name, i]).sort((a, b) => a[0].localeCompare(b[0]));
        const rank = new Float64Array(this.names.length);
        order.forEach(([, i], r) => { rank[i] = r; });
        key = Float64Array.from(this.recording, (id) => rank[id]);
      } else if (column === "beyond") {
        // As a share of the limit, so that mm and m beyond compare.
        const limits = this.key("limit");
        key = Float64Array.from(this.beyond, (b, r) => (limits[r] ? b / Math.abs(limits[r]) : NaN));
      } else if (column === "kind") {
        const order = this.kinds.map((k, i) => [k, i]).sort((a, b) => a[0].localeCompare(b[0]));
        const rank = new Float64Array(this.kinds.length);
        order.forEach(([, i], r) => { rank[i] = r; });
        key = Float64Array.from(this.kindCodes, (c) => rank[c]);
      } else {
        const at = this.columns.indexOf(column);
        key = new Float64Array(n);
        const texts = [];
        let numeric = true;
        for (let r = 0; r < n; r++) {
          const f = this.lines[r].split(",", at + 1)[at];
          const v = f === "" || f === undefined ? NaN : Number(f);
          if (f !== "" && f !== undefined && Number.isNaN(v)) numeric = false;
          key[r] = v;
          texts.push(f || "");
        }
        if (!numeric) {
          const order = Array.from(new Set(texts)).sort((a, b) => a.localeCompare(b));
          const rank = new Map(order.map((t, i) => [t, i]));
          for (let r = 0; r < n; r++) key[r] = texts[r] === "" ? NaN : rank.get(texts[r]);
        }
      }
      this.keys.set(column, key);
      return key;
    }

    // The night's findings file's text for these rows: a recording column
    // in front of the findings file's columns.
    csv(rows) {
      const parts = ["recording," + this.header + "\n"];
      for (const r of rows) parts.push(csvField(this.names[this.recording[r]]) + "," + this.lines[r] + "\n");
      return parts.join("");
    }
  }

  // The table: the rows that pass the filters, in the order asked, a page
  // of them in the document at a time (every one of them when printed).
  class FindingsTable {
    constructor(doc, findings, onOpen) {
      this.doc = doc;
      this.findings = findings;
      this.table = doc.getElementById("findings");
      this.kindSelect = doc.getElementById("filter-kind");
      this.recordingSelect = doc.getElementById("filter-recording");
      this.shown = doc.getElementById("findings-shown");
      this.pager = doc.getElementById("findings-pager");
      this.onOpen = onOpen;
      this.page = 0;
      this.sortColumn = null;
      this.descending = false;
      this.selected = null;
      this.makeHead();
      this.filter();
      const again = () => { this.page = 0; this.filter(); };
      if (this.kindSelect) this.kindSelect.addEventListener("change", again);
      if (this.recordingSelect) this.recordingSelect.addEventListener("change", again);
      const csv = doc.getElementById("findings-csv");
      if (csv) csv.addEventListener("click", () => this.download());
      window.addEventListener("beforeprint", () => this.render(true));
      window.addEventListener("afterprint", () => this.render(false));
      if (window.matchMedia) {
        const print = window.matchMedia("print");
        if (print.addEventListener) print.addEventListener("change", (e) => this.render(e.matches));
      }
    }

    // The columns shown: the recording, then the findings file's columns
    // (known ones the reader's way), and how far beyond the limit.
    makeHead() {
      const cols = [{ id: "recording", title: "Recording" }];
      for (const name of this.findings.columns) {
        const view = COLUMN_VIEWS[name] || { title: name, raw: true };
        if (view.hidden) continue;
        cols.push(Object.assign({ id: name }, view));
        if (name === "limit") cols.push({ id: "beyond", title: "Beyond limit", beyond: true });
      }
      if (!cols.some((c) => c.id === "beyond")) cols.push({ id: "beyond", title: "Beyond limit", beyond: true });
      this.cols = cols;
      const tr = this.doc.createElement("tr");
      for (const c of cols) {
        const th = this.doc.createElement("th");
        th.textContent = c.title;
        th.dataset.column = c.id;
        th.dataset.type = c.text || c.id === "recording" ? "text" : "number";
        th.addEventListener("click", () => this.sortBy(c.id, th));
        tr.appendChild(th);
      }
      this.table.tHead.replaceChildren(tr);
    }

    filter() {
      const f = this.findings;
      const kind = this.kindSelect ? this.kindSelect.value : "";
      const name = this.recordingSelect ? this.recordingSelect.value : "";
      const kindCode = kind ? f.kinds.indexOf(kind) : -1;
      const id = name ? f.names.indexOf(name) : -1;
      const rows = [];
      // In the night's order: the recordings in turn, each one's findings in its file's order.
      for (let i = 0; i < f.names.length; i++) {
        if (id >= 0 && i !== id) continue;
        const [a, e] = f.ranges[i] || [0, 0];
        for (let r = a; r < e; r++) if (!kind || f.kindCodes[r] === kindCode) rows.push(r);
      }
      this.rows = Uint32Array.from(rows);
      if (this.sortColumn) this.sort();
      this.shown.textContent = this.rows.length + " of " + f.size + " findings";
      this.render(false);
    }

    sortBy(column, th) {
      this.descending = this.sortColumn === column ? !this.descending : false;
      this.sortColumn = column;
      for (const h of this.table.tHead.rows[0].cells) h.removeAttribute("aria-sort");
      th.setAttribute("aria-sort", this.descending ? "descending" : "ascending");
      this.sort();
      this.page = 0;
      this.render(false);
    }

    // Empty cells last either way; ties keep the file's order.
    sort() {
      const key = this.findings.key(this.sortColumn);
      const sign = this.descending ? -1 : 1;
      this.rows.sort((a, b) => {
        const ka = key[a], kb = key[b];
        const na = Number.isNaN(ka), nb = Number.isNaN(kb);
        if (na || nb) return na === nb ? a - b : na ? 1 : -1;
        return ka === kb ? a - b : (ka < kb ? -sign : sign);
      });
    }

    pages() { return Math.max(1, Math.ceil(this.rows.length / PAGE_ROWS)); }

    render(printing) {
      const body = this.table.tBodies[0];
      const from = printing ? 0 : this.page * PAGE_ROWS;
      const to = printing ? Math.min(this.rows.length, PRINT_ROWS) : Math.min(this.rows.length, from + PAGE_ROWS);
      const frag = this.doc.createDocumentFragment();
      for (let k = from; k < to; k++) frag.appendChild(this.row(this.rows[k]));
      body.replaceChildren(frag);
      this.renderPager(printing, from, to);
    }

    renderPager(printing, from, to) {
      const p = this.pager;
      if (!p) return;
      p.replaceChildren();
      if (printing) {
        if (to < this.rows.length)
          p.textContent = "The first " + to + " of " + this.rows.length + " rows: every finding is in the night's findings file.";
        return;
      }
      if (this.pages() <= 1) return;
      const button = (text, page, disabled) => {
        const b = this.doc.createElement("button");
        b.type = "button";
        b.textContent = text;
        b.disabled = disabled;
        b.addEventListener("click", () => { this.page = page; this.render(false); });
        p.appendChild(b);
      };
      const last = this.pages() - 1;
      button("« first", 0, this.page === 0);
      button("‹ previous", this.page - 1, this.page === 0);
      const span = this.doc.createElement("span");
      span.className = "rows";
      span.textContent = " rows " + (from + 1) + "–" + to + " of " + this.rows.length + " (page " + (this.page + 1) +
        " of " + (last + 1) + ") ";
      p.appendChild(span);
      button("next ›", this.page + 1, this.page === last);
      button("last »", last, this.page === last);
    }

    row(r) {
      const f = this.findings;
      const fields = f.fields(r);
      const at = (name) => fields[f.columns.indexOf(name)];
      const kind = f.kind(r);
      const unit = peakUnit(kind, at("unit") || "");
      const decimals = kind === "gradient" ? 3 : 1;
      const tr = this.doc.createElement("tr");
      const name = f.names[f.recording[r]];
      tr.dataset.recording = name;
      tr.dataset.kind = kind;
      tr.dataset.finding = String(f.local[r]);
      tr.dataset.row = String(r);
      if (this.selected === r) tr.className = "selected";
      const cell = (v, text) => {
        const td = this.doc.createElement("td");
        td.dataset.v = v;
        td.textContent = text;
        tr.appendChild(td);
        return td;
      };
      for (const c of this.cols) {
        if (c.id === "recording") {
          const td = cell(name, "");
          const a = this.doc.createElement("a");
          a.className = "goto";
          a.href = "#chart-" + f.recording[r];
          a.dataset.chart = String(f.recording[r]);
          a.dataset.first = String(f.first[r]);
          a.dataset.last = String(f.last[r]);
          a.textContent = name;
          td.appendChild(a);
        } else if (c.samples) {
          cell(String(f.first[r]), f.first[r] + "–" + f.last[r]).className = "samples";
        } else if (c.beyond) {
          const b = f.beyond[r];
          const limit = Number(at("limit"));
          if (Number.isNaN(b)) { cell("", ""); continue; }
          const share = limit ? b / Math.abs(limit) : NaN;
          cell(String(share), (b >= 0 ? "+" : "") + b.toFixed(decimals) + " " + unit +
            (Number.isNaN(share) ? "" : " (" + (share >= 0 ? "+" : "") + (share * 100).toFixed(share * 100 < 10 ? 1 : 0) + " %)"));
        } else {
          const text = at(c.id) === undefined ? "" : at(c.id);
          if (c.text || c.raw || text === "") { cell(text, text); continue; }
          if (c.exact) { cell(text, text + (c.unit ? " " + unit : "")); continue; }
          const v = Number(text);
          cell(text, v.toFixed(kind === "gradient" && c.unit ? 3 : c.decimals) + (c.unit ? " " + unit : ""));
        }
      }
      return tr;
    }

    // The rows that pass the filters, in the table's order.
    csv() { return this.findings.csv(this.rows); }

    download() {
      const blob = new Blob([this.csv()], { type: "text/csv" });
      const a = this.doc.createElement("a");
      const night = window.railmeasReport.night;
      a.download = (night.findingsFile || "findings.csv").replace(/^.*\//, "");
      a.href = URL.createObjectURL(blob);
      this.doc.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 60000);
    }

    // Marks the row of a finding and shows its page.
    select(r) {
      this.selected = r;
      const k = this.rows.indexOf(r);
      if (k >= 0) this.page = Math.floor(k / PAGE_ROWS);
      this.render(false);
    }
  }

  // ------------------------------------------------------------ the charts

  function niceStep(span, count) {
    const raw = span / count;
    const p = Math.pow(10, Math.floor(Math.log10(raw)));
    const m = raw / p;
    return (m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10) * p;
  }

  function decimalsFor(step) {
    return Math.max(0, Math.min(6, -Math.floor(Math.log10(step) + 1e-9)));
  }

  class Chart {
    constructor(element, source, meta, index, findings) {
      this.element = element;
      this.source = source;
      this.meta = meta;
      this.index = index;
      this.allFindings = findings;
      this.canvas = element.querySelector("canvas");
      this.readout = element.parentElement.querySelector(".readout");
      this.n = meta.samples;
      this.unit = meta.unit;
      this.lines = meta.lines || [];
      this.v0 = 0;
      this.v1 = Math.max(this.n - 1, 1);
      this.yView = null; // [low, high] once the values are zoomed
      this.selected = null;
      this.draws = 0;
      this.requests = 0;
      this.win = null;
      this.loaded = null;
    }

    // The findings (from the night's table) and the supports, once.
    load() {
      if (!this.loaded) {
        const labels = this.source.supportLabels ? this.source.supportLabels(this.index) : Promise.resolve(null);
        this.loaded = Promise.all([this.allFindings(this.index), this.source.supports(this.index), labels])
          .then(([range, supports, named]) => {
            this.findingRange = range;
            this.supports = supports;
            this.supportLabels = named;
          });
      }
      return this.loaded;
    }

    layout() {
      const ratio = window.devicePixelRatio || 1;
      const w = Math.max(200, this.element.clientWidth);
      const h = Math.max(150, this.element.clientHeight);
      if (this.canvas.width !== Math.round(w * ratio) || this.canvas.height !== Math.round(h * ratio)) {
        this.canvas.width = Math.round(w * ratio);
        this.canvas.height = Math.round(h * ratio);
      }
      this.ratio = ratio;
      this.w = w;
      this.h = h;
      this.plotW = w - MARGIN.left - MARGIN.right;
      this.plotH = h - MARGIN.top - MARGIN.bottom;
    }

    x(i) { return MARGIN.left + ((i - this.v0) / (this.v1 - this.v0)) * this.plotW; }
    sampleAtX(px) { return this.v0 + ((px - MARGIN.left) / this.plotW) * (this.v1 - this.v0); }
    y(v) { return MARGIN.top + (1 - (v - this.y0) / (this.y1 - this.y0)) * this.plotH; }
    valueAtY(py) { return this.y0 + (1 - (py - MARGIN.top) / this.plotH) * (this.y1 - this.y0); }

    // Asks for the view's points and draws them when they come (a later
    // request wins over one still under way).
    draw() {
      this.layout();
      const token = ++this.requests;
      const W = Math.max(1, Math.floor(this.plotW));
      return this.load()
        .then(() => this.source.samples(this.index, Math.floor(this.v0), Math.ceil(this.v1), W))
        .then((win) => {
          if (token !== this.requests) return;
          this.win = win;
          this.paint();
        });
    }

    // The km of (fractional) sample i from the points' km, or null.
    kmAt(i) {
      const w = this.win;
      if (!w || !w.km) return null;
      const km = w.km, P = km.length;
      const p = (i - w.first) / w.samples_per_point;
      if (P === 1) return km[0];
      const k = Math.max(0, Math.min(P - 2, Math.floor(p)));
      return km[k] + (p - k) * (km[k + 1] - km[k]);
    }

    // The fractional sample at km, by bisection over the view.
    sampleAt(km, lo, hi) {
      const a = this.kmAt(lo), b = this.kmAt(hi);
      const rising = b >= a;
      for (let k = 0; k < 50; k++) {
        const mid = (lo + hi) / 2;
        if ((this.kmAt(mid) < km) === rising) lo = mid; else hi = mid;
      }
      return (lo + hi) / 2;
    }

    // The y range: the filtered values in view (the raw ones where there is
    // no filtered value), unless the values are zoomed. Limits outside it are
    // marked at its edge rather than flattening the curve.
    yRange() {
      if (this.yView) { [this.y0, this.y1] = this.yView; return; }
      const w = this.win;
      let lo = Infinity, hi = -Infinity;
      for (const key of ["filtered", "raw"]) {
        const mn = w[key + "_min"], mx = w[key + "_max"];
        for (let p = 0; p < mn.length; p++) {
          if (mn[p] < lo) lo = mn[p];
          if (mx[p] > hi) hi = mx[p];
        }
        if (lo <= hi) break;
      }
      // Zoomed to a few spans along a line plan, the supports' design values
      // are in view too.
      const [k0, k1] = this.namedSupportsInView();
      for (let k = k0; k < k1; k++) {
        const d = this.supportLabels.design[k];
        if (Number.isFinite(d)) { lo = Math.min(lo, d); hi = Math.max(hi, d); }
      }
      if (!(lo <= hi)) { lo = -1; hi = 1; }
      if (hi - lo < 1e-9) { lo -= Math.max(1, Math.abs(lo) * 0.1); hi += Math.max(1, Math.abs(hi) * 0.1); }
      const pad = (hi - lo) * 0.06;
      this.y0 = lo - pad;
      this.y1 = hi + pad;
    }

    paint() {
      if (!this.win) return;
      const g = this.canvas.getContext("2d");
      g.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
      g.clearRect(0, 0, this.w, this.h);
      this.yRange();
      g.save();
      g.beginPath();
      g.rect(MARGIN.left, MARGIN.top, this.plotW, this.plotH);
      g.clip();
      this.drawFindings(g);
      this.drawGrid(g);
      this.drawLines(g);
      this.drawSeries(g, "raw", "#b9b9b9");
      this.drawEarlier(g);
      this.drawSeries(g, "filtered", "#1f5fa8");
      this.drawSupports(g);
      g.restore();
      this.drawLineLabels(g);
      this.drawAxes(g);
      this.draws++;
      const el = this.element;
      el.dataset.drawn = String(this.draws);
      el.dataset.viewFirst = String(Math.round(this.v0));
      el.dataset.viewLast = String(Math.round(this.v1));
      el.dataset.source = this.win.source || (this.win.samples_per_point <= 1 ? "samples" : String(this.win.samples_per_point));
      el.dataset.yLow = String(this.y0);
      el.dataset.yHigh = String(this.y1);
      const k0 = this.kmAt(this.v0), k1 = this.kmAt(this.v1);
      if (k0 !== null) { el.dataset.viewStartKm = k0.toFixed(6); el.dataset.viewEndKm = k1.toFixed(6); }
      if (window.railmeasReport.firstChartMs === null) window.railmeasReport.firstChartMs = performance.now();
    }

    drawFindings(g) {
      const [a, e] = this.findingRange;
      const F = this.allFindings.model;
      // Findings lie in order of their first sample: skip those that end
      // before the view, and paint a pixel column once per kind.
      let lo = a, hi = e;
      while (lo < hi) { const m = (lo + hi) >> 1; if (F.first[m] < this.v0 - F.longest) lo = m + 1; else hi = m; }
      const painted = {};
      for (let r = lo; r < e; r++) {
        const first = F.first[r], last = F.last[r];
        if (first > this.v1 + 1) break;
        if (last < this.v0 - 1) continue;
        const kind = F.kind(r);
        const x0 = this.x(first - 0.5), x1 = this.x(last + 0.5);
        const selected = this.selected === r;
        if (!selected && painted[kind] !== undefined && Math.floor(x1) <= painted[kind]) continue;
        painted[kind] = Math.floor(Math.max(x1, x0 + 2));
        g.fillStyle = KIND_COLOURS[kind] || "rgba(200, 60, 60, 0.2)";
        g.fillRect(x0, MARGIN.top, Math.max(2, x1 - x0), this.plotH);
        if (selected) {
          g.strokeStyle = "#c0392b";
          g.lineWidth = 2;
          g.strokeRect(x0, MARGIN.top + 1, Math.max(2, x1 - x0), this.plotH - 2);
        }
      }
    }

    drawLines(g) {
      g.save();
      g.setLineDash([6, 4]);
      g.strokeStyle = "#c0392b";
      g.lineWidth = 1;
      for (const [v] of this.lines) {
        if (v < this.y0 || v > this.y1) continue;
        const y = Math.round(this.y(v)) + 0.5;
        g.beginPath();
        g.moveTo(MARGIN.left, y);
        g.lineTo(MARGIN.left + this.plotW, y);
        g.stroke();
      }
      g.restore();
    }

    // Each limit's name on a box of its own above its line (at the edge,
    // with an arrow, when the limit lies beyond the values shown).
    drawLineLabels(g) {
      g.save();
      g.font = "11px sans-serif";
      g.textBaseline = "bottom";
      const placed = [];
      for (const [v, label] of this.lines) {
        let y, text = label;
        if (v > this.y1) { y = MARGIN.top + 14; text = "↑ " + label; }
        else if (v < this.y0) { y = MARGIN.top + this.plotH - 2; text = "↓ " + label; }
        else y = this.y(v) - 2;
        if (placed.some((p) => p[0] === text && Math.abs(p[1] - y) < 12)) continue;
        placed.push([text, y]);
        const w = g.measureText(text).width + 6;
        const x = MARGIN.left + this.plotW - w - 4;
        g.fillStyle = "rgba(255, 255, 255, 0.9)";
        g.fillRect(x, y - 13, w, 13);
        g.fillStyle = "#c0392b";
        g.fillText(text, x + 3, y - 1);
      }
      g.restore();
    }

    // Points of several samples: a bar per point from its smallest to its
    // largest value. Points of one sample: a line through them, broken at
    // every missing one, with dots once they are far enough apart; a point
    // the page has only an envelope for stays a bar. Gaps stay gaps.
    drawSeries(g, key, colour) {
      const w = this.win;
      const mn = w[key + "_min"], mx = w[key + "_max"];
      const spp = w.samples_per_point;
      g.fillStyle = colour;
      g.strokeStyle = colour;
      if (spp > 1) {
        for (let p = 0; p < mn.length; p++) {
          if (!(mn[p] <= mx[p])) continue;
          const x0 = this.x(w.first + p * spp), x1 = this.x(w.first + (p + 1) * spp);
          const top = this.y(mx[p]), bottom = this.y(mn[p]);
          g.fillRect(Math.floor(x0), top, Math.max(1, Math.floor(x1) - Math.floor(x0)), Math.max(1, bottom - top));
        }
        return;
      }
      g.lineWidth = key === "filtered" ? 1.5 : 1;
      g.beginPath();
      let open = false;
      for (let p = 0; p < mn.length; p++) {
        const v = mn[p];
        if (!(v === mx[p])) {
          open = false;
          if (mn[p] < mx[p]) {
            const top = this.y(mx[p]), bottom = this.y(mn[p]), px = this.x(w.first + p);
            g.fillRect(px - 0.5, top, 1, Math.max(1, bottom - top));
          }
          continue;
        }
        const px = this.x(w.first + p), py = this.y(v);
        if (open) g.lineTo(px, py); else g.moveTo(px, py);
        open = true;
      }
      g.stroke();
      if (this.plotW / Math.max(1, mn.length) > 4) {
        for (let p = 0; p < mn.length; p++)
          if (mn[p] === mx[p]) g.fillRect(this.x(w.first + p) - 2, this.y(mn[p]) - 2, 4, 4);
      }
    }

    // The supports in view, as [first, end) into this.supports.
    supportsInView() {
      const s = this.supports;
      if (!s) return [0, 0];
      let lo = 0, hi = s.length;
      while (lo < hi) { const m = (lo + hi) >> 1; if (s[m] < this.v0) lo = m + 1; else hi = m; }
      let end = lo;
      while (end < s.length && s[end] <= this.v1) end++;
      return [lo, end];
    }

    // The same when they are named and few enough to label (about 70 pixels
    // each: a few spans); [0, 0] otherwise.
    namedSupportsInView() {
      if (!this.supportLabels) return [0, 0];
      const [lo, end] = this.supportsInView();
      return end - lo > this.plotW / 70 ? [0, 0] : [lo, end];
    }

    // With an earlier night: its stagger at each support, joined support to
    // support (the wire runs straight between them), under this night's line.
    drawEarlier(g) {
      const named = this.supportLabels;
      if (!named || !named.earlier) return;
      const s = this.supports, e = named.earlier;
      const [lo, end] = this.supportsInView();
      const a = Math.max(0, lo - 1), b = Math.min(s.length, end + 1);
      g.save();
      g.strokeStyle = "#d08a2e";
      g.lineWidth = 1.5;
      g.setLineDash([5, 3]);
      g.beginPath();
      let open = false;
      for (let k = a; k < b; k++) {
        if (!Number.isFinite(e[k])) { open = false; continue; }
        const px = this.x(s[k]), py = this.y(e[k]);
        if (open) g.lineTo(px, py); else g.moveTo(px, py);
        open = true;
      }
      g.stroke();
      g.restore();
    }

    drawSupports(g) {
      // Supports closer than a few pixels apart would only paint a bar:
      // they show once the view is narrow enough to tell them apart.
      const s = this.supports;
      const [lo, end] = this.supportsInView();
      if (end - lo > this.plotW / 6) return;
      g.fillStyle = "#2b7a3d";
      for (let k = lo; k < end; k++) {
        const px = this.x(s[k]);
        g.beginPath();
        g.moveTo(px - 4, MARGIN.top);
        g.lineTo(px + 4, MARGIN.top);
        g.lineTo(px, MARGIN.top + 7);
        g.closePath();
        g.fill();
      }
      // Zoomed to a few spans, along a line plan: each support's name under
      // its mark, and its design value as an open diamond.
      const named = this.supportLabels;
      const [n0, n1] = this.namedSupportsInView();
      if (n0 === n1) return;
      g.font = "11px sans-serif";
      g.textAlign = "center";
      g.textBaseline = "top";
      g.lineWidth = 1.5;
      g.strokeStyle = "#b8860b";
      for (let k = n0; k < n1; k++) {
        const px = this.x(s[k]);
        g.fillStyle = "#2b7a3d";
        g.fillText(named.names[k], px, MARGIN.top + 9);
        const d = named.design[k];
        if (Number.isFinite(d) && d >= this.y0 && d <= this.y1) {
          const py = this.y(d);
          g.beginPath();
          g.moveTo(px, py - 5);
          g.lineTo(px + 5, py);
          g.lineTo(px, py + 5);
          g.lineTo(px - 5, py);
          g.closePath();
          g.stroke();
        }
      }
      g.textAlign = "start";
      g.textBaseline = "alphabetic";
    }

    drawGrid(g) {
      g.strokeStyle = "#eee";
      g.lineWidth = 1;
      const step = niceStep(this.y1 - this.y0, 6);
      for (let v = Math.ceil(this.y0 / step) * step; v <= this.y1; v += step) {
        const y = Math.round(this.y(v)) + 0.5;
        g.beginPath();
        g.moveTo(MARGIN.left, y);
        g.lineTo(MARGIN.left + this.plotW, y);
        g.stroke();
      }
    }

    xTicks() {
      const ticks = [];
      const k0 = this.kmAt(this.v0);
      if (k0 === null) {
        const step = Math.max(1, niceStep(this.v1 - this.v0, 8));
        for (let i = Math.ceil(this.v0 / step) * step; i <= this.v1; i += step) ticks.push([i, String(Math.round(i))]);
        return { ticks, label: "sample" };
      }
      const k1 = this.kmAt(this.v1);
      const lo = Math.min(k0, k1), hi = Math.max(k0, k1);
      const step = niceStep(Math.max(hi - lo, 1e-9), 8);
      const decimals = decimalsFor(step);
      for (let km = Math.ceil(lo / step) * step; km <= hi + step * 1e-9; km += step)
        ticks.push([this.sampleAt(km, this.v0, this.v1), km.toFixed(decimals)]);
      return { ticks, label: "km" };
    }

    drawAxes(g) {
      g.strokeStyle = "#888";
      g.lineWidth = 1;
      g.strokeRect(MARGIN.left + 0.5, MARGIN.top + 0.5, this.plotW, this.plotH);
      g.fillStyle = "#333";
      g.font = "11px sans-serif";
      g.textAlign = "right";
      g.textBaseline = "middle";
      const step = niceStep(this.y1 - this.y0, 6);
      const dy = decimalsFor(step);
      for (let v = Math.ceil(this.y0 / step) * step; v <= this.y1; v += step) g.fillText(v.toFixed(dy), MARGIN.left - 5, this.y(v));
      g.save();
      g.translate(12, MARGIN.top + this.plotH / 2);
      g.rotate(-Math.PI / 2);
      g.textAlign = "center";
      g.fillText(this.unit, 0, 0);
      g.restore();
      g.textAlign = "center";
      g.textBaseline = "top";
      const { ticks, label } = this.xTicks();
      for (const [i, text] of ticks) {
        const px = this.x(i);
        g.beginPath();
        g.moveTo(px, MARGIN.top + this.plotH);
        g.lineTo(px, MARGIN.top + this.plotH + 4);
        g.stroke();
        g.fillText(text, px, MARGIN.top + this.plotH + 6);
      }
      g.textAlign = "right";
      g.fillText(label, this.w - MARGIN.right, this.h - 12);
    }

    // A new view: what the readout said belongs to the old one.
    changed() { if (this.readout) this.readout.textContent = ""; }

    setView(a, b) {
      const n1 = Math.max(this.n - 1, 1);
      const span = Math.max(Math.min(b - a, n1), Math.min(MIN_SPAN, n1));
      a = Math.max(0, Math.min(a, n1 - span));
      this.v0 = a;
      this.v1 = a + span;
      this.changed();
      return this.draw();
    }

    whole() { this.selected = null; this.yView = null; return this.setView(0, this.n - 1); }

    // Zooms by factor, keeping the sample under the pointer where it is.
    zoom(factor, centre) {
      if (centre === undefined) centre = (this.v0 + this.v1) / 2;
      const t = (centre - this.v0) / (this.v1 - this.v0);
      const span = (this.v1 - this.v0) * factor;
      return this.setView(centre - t * span, centre - t * span + span);
    }

    // The same for the values, about the value at the pointer.
    zoomY(factor, centre) {
      const [lo, hi] = this.yView || [this.y0, this.y1];
      if (centre === undefined) centre = (lo + hi) / 2;
      const t = (centre - lo) / (hi - lo);
      const span = (hi - lo) * factor;
      this.yView = [centre - t * span, centre - t * span + span];
      this.changed();
      this.paint();
    }

    pan(fraction) {
      const span = this.v1 - this.v0;
      return this.setView(this.v0 + fraction * span, this.v1 + fraction * span);
    }

    // Shows samples first..last with room on either side: a quarter of the
    // finding's length, and at least 40 samples.
    show(first, last, row) {
      const pad = Math.max((last - first) * 0.25, 40);
      this.selected = row === undefined ? null : row;
      this.yView = null;
      return this.setView(first - pad, last + pad);
    }

    describe(px) {
      const w = this.win;
      const i = Math.round(this.sampleAtX(px));
      if (!w || i < 0 || i >= this.n) return "";
      const km = this.kmAt(i);
      let text = "sample " + i + (km !== null ? ", km " + km.toFixed(4) : "");
      if (w.samples_per_point <= 1) {
        const p = i - w.first;
        if (p >= 0 && p < w.raw_min.length && w.raw_min[p] === w.raw_max[p] || p >= 0 && p < w.raw_min.length && Number.isNaN(w.raw_min[p])) {
          const f = (x) => (Number.isNaN(x) ? "missing" : x.toFixed(2) + " " + this.unit);
          text += ", raw " + f(w.raw_min[p]) + ", filtered " + f(w.filtered_min[p]);
        }
      }
      return text;
    }

    attach() {
      if (this.attached) return;
      this.attached = true;
      const el = this.element;
      el.addEventListener("wheel", (e) => {
        e.preventDefault();
        const rect = this.canvas.getBoundingClientRect();
        const px = e.clientX - rect.left, py = e.clientY - rect.top;
        const factor = e.deltaY > 0 ? 1.25 : 0.8;
        if (e.altKey || px < MARGIN.left) this.zoomY(factor, this.valueAtY(py));
        else this.zoom(factor, this.sampleAtX(px));
      }, { passive: false });
      let drag = null;
      el.addEventListener("mousedown", (e) => {
        const rect = this.canvas.getBoundingClientRect();
        drag = { x: e.clientX - rect.left, v0: this.v0, v1: this.v1, box: e.shiftKey };
        e.preventDefault();
      });
      window.addEventListener("mousemove", (e) => {
        const rect = this.canvas.getBoundingClientRect();
        if (!drag) {
          if (this.readout && e.target === this.canvas) this.readout.textContent = this.describe(e.clientX - rect.left);
          return;
        }
        const px = e.clientX - rect.left;
        if (drag.box) {
          this.paint();
          const g = this.canvas.getContext("2d");
          g.fillStyle = "rgba(31, 95, 168, 0.15)";
          g.fillRect(Math.min(drag.x, px), MARGIN.top, Math.abs(px - drag.x), this.plotH);
        } else {
          const shift = ((px - drag.x) / this.plotW) * (drag.v1 - drag.v0);
          this.setView(drag.v0 - shift, drag.v1 - shift);
        }
      });
      window.addEventListener("mouseup", (e) => {
        if (!drag) return;
        const rect = this.canvas.getBoundingClientRect();
        const px = e.clientX - rect.left;
        if (drag.box && Math.abs(px - drag.x) > 3)
          this.setView(this.sampleAtX(Math.min(px, drag.x)), this.sampleAtX(Math.max(px, drag.x)));
        drag = null;
      });
      el.addEventListener("mouseleave", () => { if (this.readout && !drag) this.readout.textContent = ""; });
      el.addEventListener("dblclick", () => this.whole());
      el.addEventListener("keydown", (e) => {
        const acts = { "+": () => this.zoom(0.5), "=": () => this.zoom(0.5), "-": () => this.zoom(2),
          ArrowLeft: () => this.pan(-0.25), ArrowRight: () => this.pan(0.25), Home: () => this.whole(),
          ArrowUp: () => this.zoomY(0.5), ArrowDown: () => this.zoomY(2) };
        if (acts[e.key]) { e.preventDefault(); acts[e.key](); }
      });
      const bar = el.parentElement.querySelector(".toolbar");
      if (bar) bar.addEventListener("click", (e) => {
        const act = e.target.dataset && e.target.dataset.act;
        const acts = { whole: () => this.whole(), in: () => this.zoom(0.5), out: () => this.zoom(2),
          left: () => this.pan(-0.5), right: () => this.pan(0.5), yin: () => this.zoomY(0.5), yout: () => this.zoomY(2) };
        if (acts[act]) acts[act]();
      });
    }
  }

  // ------------------------------------------------------------ the page

  // A chart element per recording, for a page that does not hold them.
  function makeChartElements(doc, night) {
    const section = doc.getElementById("charts");
    if (!section || section.querySelector(".chart")) return;
    night.recordings.forEach((r, i) => {
      const box = doc.createElement("div");
      box.className = "recording";
      box.id = "recording-" + i;
      const h = doc.createElement("h3");
      h.textContent = r.name + " ";
      const small = doc.createElement("small");
      small.textContent = r.kind + ", " + r.samples + " samples";
      h.appendChild(small);
      const bar = doc.createElement("div");
      bar.className = "toolbar";
      for (const [act, text] of [["whole", "Whole"], ["in", "+"], ["out", "−"], ["left", "←"], ["right", "→"],
        ["yin", "↕+"], ["yout", "↕−"]]) {
        const b = doc.createElement("button");
        b.dataset.act = act;
        b.textContent = text;
        bar.appendChild(b);
      }
      const readout = doc.createElement("span");
      readout.className = "readout";
      bar.appendChild(readout);
      const chart = doc.createElement("div");
      chart.className = "chart";
      chart.id = "chart-" + i;
      chart.dataset.recording = r.name;
      chart.dataset.index = String(i);
      chart.tabIndex = 0;
      chart.appendChild(doc.createElement("canvas"));
      box.append(h, bar, chart);
      section.appendChild(box);
    });
  }

  // The stagger and height charts of one run (names equal but for YCat and
  // ZCat) follow each other's window, by km where both have positions, by
  // sample number elsewhere, while their "Link" button is pressed (it is at
  // first). Each chart says whom it follows in data-linked.
  function linkRuns(doc, charts) {
    const runOf = (name) => {
      const m = /^(.*)(ycat|zcat)(\.[^./]*)?$/i.exec(name);
      return m ? m[1] + "\u0000" + (m[3] || "").toLowerCase() : null;
    };
    const runs = new Map();
    for (const c of charts) {
      const run = runOf(c.meta.name);
      if (run === null) continue;
      if (!runs.has(run)) runs.set(run, []);
      runs.get(run).push(c);
    }
    const spaced = (c) => c.meta.positions === "spaced" && c.meta.stepKm !== 0;
    let following = false;
    const follow = (from, to) => {
      following = true;
      try {
        if (spaced(from) && spaced(to)) {
          const at = (v) => (from.meta.startKm + v * from.meta.stepKm - to.meta.startKm) / to.meta.stepKm;
          const a = at(from.v0), b = at(from.v1);
          to.setView(Math.min(a, b), Math.max(a, b));
        } else {
          to.setView(from.v0, from.v1);
        }
      } finally {
        following = false;
      }
    };
    for (const pair of runs.values()) {
      if (pair.length !== 2 || pair[0].meta.kind === pair[1].meta.kind) continue;
      for (const [c, other] of [[pair[0], pair[1]], [pair[1], pair[0]]]) {
        c.linked = true;
        c.element.dataset.linked = other.meta.name;
        const button = doc.createElement("button");
        button.dataset.act = "link";
        button.textContent = "Link";
        button.title = "Follow " + other.meta.name + " (and it this one)";
        button.setAttribute("aria-pressed", "true");
        button.addEventListener("click", () => {
          const on = !c.linked;
          for (const x of [c, other]) {
            x.linked = on;
            x.linkButton.setAttribute("aria-pressed", String(on));
          }
          if (on) follow(c, other);
        });
        c.linkButton = button;
        const bar = c.element.parentElement.querySelector(".toolbar");
        if (bar) bar.insertBefore(button, bar.querySelector(".readout"));
        const setView = c.setView.bind(c);
        c.setView = (a, b) => {
          const drawn = setView(a, b);
          if (c.linked && !following) follow(c, other);
          return drawn;
        };
      }
    }
  }

  // ?km=31.34 (with &recording=NAME, or its number, to choose the chart)
  // opens that place: 200 m about the km, in the named chart or the first
  // whose km range holds it. A source that places a km itself (a server,
  // whose km may follow a line plan) is asked where it lies; the chart is
  // then opened when the answer comes, and report.opened set once drawn.
  function openAsked(charts, reveal, source, report) {
    const asked = new URLSearchParams(window.location.search);
    const km = Number(asked.get("km"));
    if (!asked.has("km") || !isFinite(km)) return null;
    const name = asked.get("recording");
    if (source.place) {
      openPlaced(charts, reveal, source, km, name).then((chart) => { report.opened = chart; });
      return null;
    }
    const spaced = (c) => c.meta.positions === "spaced" && c.meta.stepKm !== 0;
    const holds = (c) => spaced(c) && Math.min(c.meta.startKm, c.meta.endKm) <= km &&
      km <= Math.max(c.meta.startKm, c.meta.endKm);
    const chart = name !== null ? charts.find((c) => c.meta.name === name || String(c.index) === name)
      : charts.find(holds);
    if (!chart || !spaced(chart)) return null;
    const centre = (km - chart.meta.startKm) / chart.meta.stepKm;
    const half = 0.1 / Math.abs(chart.meta.stepKm);
    reveal(chart);
    chart.setView(centre - half, centre + half);
    chart.element.scrollIntoView({ block: "center" });
    return chart;
  }

  // The same by the source's place of the km: the named chart, or the first
  // whose km range (as the source has it once the recording is ready) holds
  // it, asked in order; resolves to the chart once its window is drawn
  // (null: none).
  function openPlaced(charts, reveal, source, km, name) {
    const named = name !== null ? charts.find((c) => c.meta.name === name || String(c.index) === name) : null;
    if (name !== null && !named) return Promise.resolve(null);
    const holds = (p) => p && p.first_km !== p.last_km &&
      Math.min(p.first_km, p.last_km) <= km && km <= Math.max(p.first_km, p.last_km);
    const find = (k) => {
      if (k >= charts.length) return Promise.resolve(null);
      return source.place(charts[k].index, km).then((p) => (holds(p) ? [charts[k], p] : find(k + 1)));
    };
    const found = named
      ? source.place(named.index, km).then((p) => (p && p.first_km !== p.last_km ? [named, p] : null))
      : find(0);
    return found.then((hit) => {
      if (!hit) return null;
      const [chart, p] = hit;
      const half = 0.1 / Math.abs((p.last_km - p.first_km) / Math.max(1, chart.meta.samples - 1));
      reveal(chart);
      const drawn = chart.setView(p.fractional_sample - half, p.fractional_sample + half);
      chart.element.scrollIntoView({ block: "center" });
      return Promise.resolve(drawn).then(() => chart);
    }).catch(() => null);
  }

  function start(source) {
    const report = { charts: [], firstChartMs: null, source, table: null, night: null };
    window.railmeasReport = report;
    return source.recordings().then((night) => {
      report.night = night;
      makeChartElements(document, night);
      const names = night.recordings.map((r) => r.name);
      const model = new Findings(night.findingsHeader || "kind,first_sample,last_sample", names);
      model.longest = 0;
      // Each recording's findings are read once, for its chart and the table.
      const loading = new Map();
      const findingsOf = (id) => {
        if (!loading.has(id)) {
          loading.set(id, source.findings(id).then((data) => {
            model.add(id, data);
            const [a, e] = model.ranges[id];
            for (let r = a; r < e; r++) model.longest = Math.max(model.longest, model.last[r] - model.first[r]);
            return model.ranges[id];
          }));
        }
        return loading.get(id);
      };
      findingsOf.model = model;
      const elements = Array.from(document.querySelectorAll(".chart"));
      const charts = elements.map((el) => {
        const i = Number(el.dataset.index);
        return new Chart(el, source, night.recordings[i], i, findingsOf);
      });
      report.charts = charts;

      // Draw a chart when it comes near the screen; the others follow one by
      // one while the reader reads, so that none waits when scrolled to.
      const pending = new Set(charts);
      const drawNow = (chart) => {
        if (!pending.has(chart)) return false;
        pending.delete(chart);
        chart.attach();
        chart.draw();
        return true;
      };
      const observer = new IntersectionObserver((entries) => {
        for (const entry of entries)
          if (entry.isIntersecting) drawNow(charts[elements.indexOf(entry.target)]);
      }, { rootMargin: "600px 0px" });
      elements.forEach((el) => observer.observe(el));
      const drawNext = () => {
        const next = charts.find((c) => pending.has(c));
        if (!next) return;
        drawNow(next);
        setTimeout(drawNext, 0);
      };
      setTimeout(drawNext, 50);
      let resizeTimer = null;
      window.addEventListener("resize", () => {
        clearTimeout(resizeTimer);
        resizeTimer = setTimeout(() => charts.forEach((c) => { if (!pending.has(c)) c.draw(); }), 100);
      });

      // A link to a place opens it in its recording's chart.
      document.addEventListener("click", (e) => {
        const link = e.target.closest("a.goto");
        if (!link) return;
        e.preventDefault();
        const chart = charts[Number(link.dataset.chart)];
        if (!chart) return;
        pending.delete(chart);
        chart.attach();
        const tr = link.closest("tr");
        let row;
        if (report.table && tr && tr.dataset.row !== undefined) {
          row = Number(tr.dataset.row);
          report.table.select(row);
        }
        chart.show(Number(link.dataset.first), Number(link.dataset.last), row);
        chart.element.scrollIntoView({ block: "center" });
        history.replaceState(null, "", "#chart-" + chart.index);
      });

      linkRuns(document, charts);
      report.opened = openAsked(charts, (chart) => { pending.delete(chart); chart.attach(); }, source, report);

      // The table, once every recording's findings are in; after the first
      // chart, which a reader waits for first.
      return new Promise((resolve) => {
        const poll = (waited) => {
          if (report.firstChartMs !== null || !charts.length || waited > 3000) resolve();
          else setTimeout(() => poll(waited + 20), 20);
        };
        poll(0);
      }).then(() => Promise.all(night.recordings.map((r, i) => findingsOf(i)))).then(() => {
        if (document.getElementById("findings")) report.table = new FindingsTable(document, model);
        report.tableReady = true;
      });
    }).catch((error) => {
      report.error = String(error);
      const note = document.createElement("p");
      note.className = "note";
      note.textContent = "The page's data could not be read: " + error;
      document.body.prepend(note);
      throw error;
    });
  }

  const source = window.railmeasSource ||
    (document.getElementById("night-data") ? new EmbeddedSource(document) : new ServerSource(""));
  start(source);
})();
