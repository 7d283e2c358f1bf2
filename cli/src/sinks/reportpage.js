// The report's charts and tables. Each chart reads its recording's data from
// the JSON element beside it only when it first comes into view, draws the
// envelope level that matches its width in pixels, and every sample where the
// page carries them (around findings, or the whole of a short recording).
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

  function floats(b64) {
    if (!b64) return new Float32Array(0);
    const text = atob(b64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return new Float32Array(bytes.buffer, 0, bytes.length >> 2);
  }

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
    constructor(element) {
      this.element = element;
      this.index = Number(element.dataset.index);
      this.canvas = element.querySelector("canvas");
      this.readout = element.parentElement.querySelector(".readout");
      this.data = null;
      this.selected = null;
      this.draws = 0;
    }

    load() {
      if (this.data) return;
      const raw = JSON.parse(document.getElementById("data-" + this.index).textContent);
      this.n = raw.samples;
      this.unit = raw.unit;
      this.positions = raw.positions;
      this.startKm = raw.startKm;
      this.stepKm = raw.stepKm;
      this.endKm = raw.endKm;
      this.bucketOffsetM = floats(raw.bucketOffsetM);
      this.levels = raw.levels.map((l) => ({
        size: l.bucketSize,
        rawMin: floats(l.rawMin), rawMax: floats(l.rawMax),
        filteredMin: floats(l.filteredMin), filteredMax: floats(l.filteredMax),
      }));
      this.details = raw.details.map((d) => ({ first: d.first, source: d, raw: null }));
      this.findings = raw.findings;
      this.supports = raw.supports;
      this.lines = raw.lines;
      this.data = raw;
      this.v0 = 0;
      this.v1 = Math.max(this.n - 1, 1);
    }

    detail(d) {
      if (!d.raw) {
        d.raw = floats(d.source.raw);
        d.filtered = floats(d.source.filtered);
        d.offsetM = floats(d.source.offsetM);
        d.baseKm = d.source.baseKm;
        d.end = d.first + d.raw.length;
      }
      return d;
    }

    // The km of (fractional) sample i, or null when the axis counts samples.
    kmAt(i) {
      if (this.positions === "spaced") return this.startKm + i * this.stepKm;
      if (this.positions !== "perSample") return null;
      for (const d0 of this.details) {
        if (i < d0.first) continue;
        const d = this.detail(d0);
        if (i <= d.end - 1) {
          const k = Math.max(0, Math.min(d.offsetM.length - 1, Math.floor(i - d.first)));
          const next = Math.min(d.offsetM.length - 1, k + 1);
          const t = i - d.first - k;
          return d.baseKm + (d.offsetM[k] + (next > k ? t * (d.offsetM[next] - d.offsetM[k]) : 0)) / 1000;
        }
      }
      if (this.levels.length && this.bucketOffsetM.length) {
        const size = this.levels[0].size;
        const b = Math.max(0, Math.min(this.bucketOffsetM.length - 2, Math.floor(i / size)));
        const from = b * size;
        const to = b + 1 === this.bucketOffsetM.length - 1 ? this.n - 1 : (b + 1) * size;
        const t = to > from ? (i - from) / (to - from) : 0;
        return this.startKm + (this.bucketOffsetM[b] + t * (this.bucketOffsetM[b + 1] - this.bucketOffsetM[b])) / 1000;
      }
      return this.startKm + (this.n > 1 ? (i / (this.n - 1)) * (this.endKm - this.startKm) : 0);
    }

    // The fractional sample at km (positions run one way), by bisection.
    sampleAt(km, lo, hi) {
      const a = this.kmAt(lo), b = this.kmAt(hi);
      const rising = b >= a;
      for (let k = 0; k < 50; k++) {
        const mid = (lo + hi) / 2;
        const m = this.kmAt(mid);
        if ((m < km) === rising) lo = mid; else hi = mid;
      }
      return (lo + hi) / 2;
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

    // Per pixel column, the smallest and largest value of each series, from
    // the level that has one bucket per pixel or finer, and from the
    // samples where the page carries them and the view is finer than the
    // finest level.
    columns() {
      const W = Math.max(1, Math.floor(this.plotW));
      const cols = {
        rawMin: new Float64Array(W).fill(NaN), rawMax: new Float64Array(W).fill(NaN),
        filteredMin: new Float64Array(W).fill(NaN), filteredMax: new Float64Array(W).fill(NaN),
      };
      const perPixel = (this.v1 - this.v0) / W;
      const put = (c, key, low, high) => {
        if (!(low <= high)) return;
        const mn = cols[key + "Min"], mx = cols[key + "Max"];
        if (!(mn[c] <= low)) mn[c] = low;
        if (!(mx[c] >= high)) mx[c] = high;
      };
      const column = (i) => Math.floor(((i - this.v0) / (this.v1 - this.v0)) * W);
      let level = null;
      for (const l of this.levels) if (l.size <= perPixel) level = l;
      const samplesOnly = !this.levels.length;
      let covered = [];
      if (!level) {
        // Finer than any level: samples where carried, the finest level elsewhere.
        for (const d0 of this.details) {
          const d = this.detail(d0);
          if (d.end <= this.v0 || d.first > this.v1 + 1) continue;
          covered.push([d.first, d.end]);
        }
        if (!samplesOnly) level = this.levels[0];
      }
      const a = Math.floor(this.v0), e = Math.ceil(this.v1);
      const whole = covered.some(([from, end]) => from <= a && e < end);
      if (whole) level = null;
      this.source = whole || !level ? "samples" : covered.length ? "samples+" + level.size : String(level.size);
      if (level) {
        const b0 = Math.max(0, Math.floor(this.v0 / level.size));
        const b1 = Math.min(level.rawMin.length - 1, Math.floor(this.v1 / level.size));
        for (let b = b0; b <= b1; b++) {
          const from = b * level.size, to = from + level.size;
          if (covered.some(([a, e]) => a <= from && to <= e)) continue;
          const c0 = Math.max(0, column(from)), c1 = Math.min(W - 1, column(to - 1));
          for (let c = c0; c <= c1; c++) {
            put(c, "raw", level.rawMin[b], level.rawMax[b]);
            put(c, "filtered", level.filteredMin[b], level.filteredMax[b]);
          }
        }
      }
      return { cols, perPixel, W, level };
    }

    visibleDetails() {
      const out = [];
      for (const d0 of this.details) {
        const d = this.detail(d0);
        if (d.end <= this.v0 || d.first > this.v1 + 1) continue;
        out.push(d);
      }
      return out;
    }

    // The filtered values and the limits set the scale (raw spikes beyond
    // the plausible range would flatten everything else); the raw values
    // only where the view has no filtered value.
    yRange(cols, samples) {
      let lo = Infinity, hi = -Infinity;
      const keys = ["filtered"];
      const scan = () => {
      for (const key of keys) {
        const mn = cols[key + "Min"], mx = cols[key + "Max"];
        for (let c = 0; c < mn.length; c++) {
          if (mn[c] < lo) lo = mn[c];
          if (mx[c] > hi) hi = mx[c];
        }
      }
      for (const d of samples) {
        const a = Math.max(d.first, Math.floor(this.v0)), e = Math.min(d.end, Math.ceil(this.v1) + 1);
        for (const key of keys) {
          const values = d[key];
          for (let i = a; i < e; i++) {
            const v = values[i - d.first];
            if (v < lo) lo = v;
            if (v > hi) hi = v;
          }
        }
      }
      };
      scan();
      if (!(lo <= hi)) { keys[0] = "raw"; scan(); }
      for (const [v] of this.lines) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
      if (!(lo <= hi)) { lo = -1; hi = 1; }
      if (hi - lo < 1e-9) { lo -= Math.max(1, Math.abs(lo) * 0.1); hi += Math.max(1, Math.abs(hi) * 0.1); }
      const pad = (hi - lo) * 0.06;
      this.y0 = lo - pad;
      this.y1 = hi + pad;
    }

    draw() {
      this.load();
      this.layout();
      const g = this.canvas.getContext("2d");
      g.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
      g.clearRect(0, 0, this.w, this.h);
      const { cols, perPixel, W, level } = this.columns();
      // Where the view is finer than a pixel per sample's bucket, draw samples.
      const samples = !level || level === this.levels[0] && perPixel < this.levels[0].size ? this.visibleDetails() : [];
      this.yRange(cols, samples);
      g.save();
      g.beginPath();
      g.rect(MARGIN.left, MARGIN.top, this.plotW, this.plotH);
      g.clip();
      this.drawFindings(g);
      this.drawGrid(g);
      this.drawLines(g);
      this.drawColumns(g, cols, "raw", "#b9b9b9", W);
      this.drawSamples(g, samples, "raw", "#b9b9b9", perPixel);
      this.drawColumns(g, cols, "filtered", "#1f5fa8", W);
      this.drawSamples(g, samples, "filtered", "#1f5fa8", perPixel);
      this.drawSupports(g);
      g.restore();
      this.drawAxes(g);
      this.draws++;
      const el = this.element;
      el.dataset.drawn = String(this.draws);
      el.dataset.viewFirst = String(Math.round(this.v0));
      el.dataset.viewLast = String(Math.round(this.v1));
      el.dataset.source = this.source;
      const k0 = this.kmAt(this.v0), k1 = this.kmAt(this.v1);
      if (k0 !== null) { el.dataset.viewStartKm = k0.toFixed(6); el.dataset.viewEndKm = k1.toFixed(6); }
      if (window.railmeasReport.firstChartMs === null) window.railmeasReport.firstChartMs = performance.now();
    }

    drawFindings(g) {
      for (let k = 0; k < this.findings.length; k++) {
        const [kind, first, last] = this.findings[k];
        if (last < this.v0 - 1 || first > this.v1 + 1) continue;
        const x0 = this.x(first - 0.5), x1 = this.x(last + 0.5);
        g.fillStyle = KIND_COLOURS[kind] || "rgba(200, 60, 60, 0.2)";
        g.fillRect(x0, MARGIN.top, Math.max(2, x1 - x0), this.plotH);
        if (this.selected === k) {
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
      g.font = "11px sans-serif";
      g.fillStyle = "#c0392b";
      g.textAlign = "left";
      g.textBaseline = "alphabetic";
      for (const [v, name] of this.lines) {
        const y = Math.round(this.y(v)) + 0.5;
        g.beginPath();
        g.moveTo(MARGIN.left, y);
        g.lineTo(MARGIN.left + this.plotW, y);
        g.stroke();
        g.fillText(name + " " + v, MARGIN.left + 4, y - 3);
      }
      g.restore();
    }

    // One vertical bar per pixel column from its smallest to its largest
    // value; a column without a value stays empty, so gaps show as gaps.
    drawColumns(g, cols, key, colour, W) {
      const mn = cols[key + "Min"], mx = cols[key + "Max"];
      g.fillStyle = colour;
      for (let c = 0; c < W; c++) {
        if (!(mn[c] <= mx[c])) continue;
        const top = this.y(mx[c]), bottom = this.y(mn[c]);
        g.fillRect(MARGIN.left + c, top, 1, Math.max(1, bottom - top));
      }
    }

    // Samples: one line through them, broken at every missing one; dots
    // once they are far enough apart to tell.
    drawSamples(g, details, key, colour, perPixel) {
      g.strokeStyle = colour;
      g.fillStyle = colour;
      g.lineWidth = key === "filtered" ? 1.5 : 1;
      for (const d of details) {
        const values = d[key];
        const a = Math.max(d.first, Math.floor(this.v0) - 1), e = Math.min(d.end, Math.ceil(this.v1) + 2);
        g.beginPath();
        let open = false;
        for (let i = a; i < e; i++) {
          const v = values[i - d.first];
          if (Number.isNaN(v)) { open = false; continue; }
          const px = this.x(i), py = this.y(v);
          if (open) g.lineTo(px, py); else g.moveTo(px, py);
          open = true;
        }
        g.stroke();
        if (perPixel < 0.25) {
          for (let i = a; i < e; i++) {
            const v = values[i - d.first];
            if (Number.isNaN(v)) continue;
            g.fillRect(this.x(i) - 2, this.y(v) - 2, 4, 4);
          }
        }
      }
    }

    drawSupports(g) {
      // Supports closer than a few pixels apart would only paint a bar:
      // they show once the view is narrow enough to tell them apart.
      let lo = 0, hi = this.supports.length;
      while (lo < hi) { const m = (lo + hi) >> 1; if (this.supports[m] < this.v0) lo = m + 1; else hi = m; }
      let end = lo;
      while (end < this.supports.length && this.supports[end] <= this.v1) end++;
      if (end - lo > this.plotW / 6) return;
      g.fillStyle = "#2b7a3d";
      for (let k = lo; k < end; k++) {
        const s = this.supports[k];
        const px = this.x(s);
        g.beginPath();
        g.moveTo(px - 4, MARGIN.top);
        g.lineTo(px + 4, MARGIN.top);
        g.lineTo(px, MARGIN.top + 7);
        g.closePath();
        g.fill();
      }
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
      for (let km = Math.ceil(lo / step) * step; km <= hi + step * 1e-9; km += step) {
        ticks.push([this.sampleAt(km, this.v0, this.v1), km.toFixed(decimals)]);
      }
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
      for (let v = Math.ceil(this.y0 / step) * step; v <= this.y1; v += step) {
        g.fillText(v.toFixed(dy), MARGIN.left - 5, this.y(v));
      }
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

    setView(a, b) {
      const n1 = Math.max(this.n - 1, 1);
      let span = Math.max(Math.min(b - a, n1), Math.min(MIN_SPAN, n1));
      a = Math.max(0, Math.min(a, n1 - span));
      this.v0 = a;
      this.v1 = a + span;
      this.draw();
    }

    zoom(factor, centre) {
      if (centre === undefined) centre = (this.v0 + this.v1) / 2;
      const t = (centre - this.v0) / (this.v1 - this.v0);
      const span = (this.v1 - this.v0) * factor;
      this.setView(centre - t * span, centre - t * span + span);
    }

    pan(fraction) {
      const span = this.v1 - this.v0;
      this.setView(this.v0 + fraction * span, this.v1 + fraction * span);
    }

    // Shows samples first..last with some room on either side.
    show(first, last, findingIndex) {
      this.load();
      const pad = Math.max((last - first) * 0.25, 40);
      this.selected = findingIndex === undefined ? null : findingIndex;
      this.setView(first - pad, last + pad);
    }

    value(i) {
      for (const d0 of this.details) {
        if (i < d0.first) continue;
        const d = this.detail(d0);
        if (i < d.end) return [d.raw[i - d.first], d.filtered[i - d.first]];
      }
      return null;
    }

    describe(px) {
      const i = Math.round(this.sampleAtX(px));
      if (i < 0 || i >= this.n) return "";
      const km = this.kmAt(i);
      let text = "sample " + i + (km !== null ? ", km " + km.toFixed(4) : "");
      const v = this.value(i);
      const f = (x) => (Number.isNaN(x) ? "missing" : x.toFixed(2) + " " + this.unit);
      if (v) text += ", raw " + f(v[0]) + ", filtered " + f(v[1]);
      return text;
    }

    attach() {
      const el = this.element;
      el.addEventListener("wheel", (e) => {
        e.preventDefault();
        const rect = this.canvas.getBoundingClientRect();
        const centre = this.sampleAtX(e.clientX - rect.left);
        this.zoom(e.deltaY > 0 ? 1.25 : 0.8, centre);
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
          this.draw();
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
        if (drag.box && Math.abs(px - drag.x) > 3) {
          const a = this.sampleAtX(Math.min(px, drag.x)), b = this.sampleAtX(Math.max(px, drag.x));
          this.setView(a, b);
        }
        drag = null;
      });
      el.addEventListener("dblclick", () => { this.selected = null; this.setView(0, this.n - 1); });
      el.addEventListener("keydown", (e) => {
        const acts = { "+": () => this.zoom(0.5), "=": () => this.zoom(0.5), "-": () => this.zoom(2),
          ArrowLeft: () => this.pan(-0.25), ArrowRight: () => this.pan(0.25), Home: () => this.setView(0, this.n - 1) };
        if (acts[e.key]) { e.preventDefault(); acts[e.key](); }
      });
      const bar = el.parentElement.querySelector(".toolbar");
      bar.addEventListener("click", (e) => {
        const act = e.target.dataset && e.target.dataset.act;
        if (!act) return;
        ({ whole: () => this.setView(0, this.n - 1), in: () => this.zoom(0.5), out: () => this.zoom(2),
          left: () => this.pan(-0.5), right: () => this.pan(0.5) })[act]();
      });
    }
  }

  const charts = Array.from(document.querySelectorAll(".chart")).map((el) => new Chart(el));
  window.railmeasReport = { charts, firstChartMs: null };

  // Draw a chart when it comes near the screen; redraw drawn ones on resize.
  const pending = new Set(charts);
  const observer = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      const chart = charts[Number(entry.target.dataset.index)];
      if (entry.isIntersecting && pending.has(chart)) {
        pending.delete(chart);
        chart.attach();
        chart.draw();
      }
    }
  }, { rootMargin: "600px 0px" });
  charts.forEach((c) => observer.observe(c.element));
  // The others follow one by one while the reader reads, so that none waits
  // for its data when scrolled to.
  function drawNext() {
    const next = charts.find((c) => pending.has(c));
    if (!next) return;
    pending.delete(next);
    next.attach();
    next.draw();
    setTimeout(drawNext, 0);
  }
  setTimeout(drawNext, 50);
  function ensure(chart) {
    if (pending.has(chart)) {
      pending.delete(chart);
      chart.attach();
    }
  }
  let resizeTimer = null;
  window.addEventListener("resize", () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => charts.forEach((c) => { if (!pending.has(c)) c.draw(); }), 100);
  });

  // A finding's link opens its place in the recording's chart.
  const table = document.getElementById("findings");
  document.addEventListener("click", (e) => {
    const link = e.target.closest("a.goto");
    if (!link) return;
    e.preventDefault();
    const chart = charts[Number(link.dataset.chart)];
    ensure(chart);
    const row = link.closest("tr");
    let findingIndex;
    if (table && table.contains(link)) {
      table.querySelectorAll("tr.selected").forEach((r) => r.classList.remove("selected"));
      row.classList.add("selected");
      findingIndex = Number(row.dataset.finding);
    }
    chart.show(Number(link.dataset.first), Number(link.dataset.last), findingIndex);
    chart.element.scrollIntoView({ block: "center" });
    history.replaceState(null, "", "#chart-" + chart.index);
  });

  if (table) {
    // Each row knows its finding's place in its recording, for the highlight.
    const perRecording = new Map();
    for (const row of table.tBodies[0].rows) {
      const key = row.dataset.recording;
      const k = perRecording.get(key) || 0;
      row.dataset.finding = String(k);
      perRecording.set(key, k + 1);
    }
    const heads = Array.from(table.tHead.rows[0].cells);
    heads.forEach((th, column) => {
      th.addEventListener("click", () => {
        const descending = th.getAttribute("aria-sort") === "ascending";
        heads.forEach((h) => h.removeAttribute("aria-sort"));
        th.setAttribute("aria-sort", descending ? "descending" : "ascending");
        const numeric = th.dataset.type === "number";
        const body = table.tBodies[0];
        const rows = Array.from(body.rows);
        const key = (r) => r.cells[column].dataset.v;
        rows.sort((a, b) => {
          const ka = key(a), kb = key(b);
          if (ka === "" || kb === "") return (ka === "") - (kb === ""); // empty cells last either way
          const c = numeric ? Number(ka) - Number(kb) : ka.localeCompare(kb);
          return descending ? -c : c;
        });
        rows.forEach((r) => body.appendChild(r));
      });
    });
    const kind = document.getElementById("filter-kind");
    const recording = document.getElementById("filter-recording");
    const shown = document.getElementById("findings-shown");
    const filter = () => {
      let count = 0;
      const all = table.tBodies[0].rows;
      for (const row of all) {
        const keep = (!kind.value || row.dataset.kind === kind.value) &&
          (!recording.value || row.dataset.recording === recording.value);
        row.hidden = !keep;
        if (keep) count++;
      }
      shown.textContent = count + " of " + all.length + " findings";
    };
    kind.addEventListener("change", filter);
    recording.addEventListener("change", filter);
  }
})();
