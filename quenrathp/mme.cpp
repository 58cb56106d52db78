#include "quenrathp/mme.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "quenrathp/data.hpp"

namespace vx::quenrathp {

void allocate_arrays(State& st) {
  const auto& gg = st.gg;
  auto& ga = st.ga;
  auto& ad = st.ad;
  auto& g2 = st.gg;
  const std::int32_t nanis = gg.nanis;
  // The SNP arrays are sized by NumberSnp only for an analysis with SNP effects, whose genotype
  // file has borne the count out; any other analysis never reads them, whatever NumberSnp says.
  const bool snps = gg.varcompblup == kVarCompSnp && snp_method(gg.snpsolvingoption).has_effects();
  const std::int64_t ncol = snps ? static_cast<std::int64_t>(gg.nsnp) * gg.nbreed : 0;
  const auto un = static_cast<std::uint64_t>(nanis) + 1;
  sized("the equations of " + std::to_string(nanis) + " pedigree entries and " + std::to_string(gg.nfx) +
            " fixed-effect levels",
        un * (8 * sizeof(double) + 4 * sizeof(std::int32_t)) +
            static_cast<std::uint64_t>(gg.ndfx) * un * (sizeof(double) + sizeof(std::int32_t)) +
            static_cast<std::uint64_t>(gg.ngroups) * un * sizeof(double),
        [&] {
          for (auto* a : {&ga.arhs, &ga.astar, &ga.dms, &ga.dms3, &ga.dms4, &ga.blupebv}) a->assign(0, nanis, 0.0);
          for (auto* a : {&ad.anim, &ad.sire, &ad.dam, &ad.kcg}) a->assign(0, nanis, 0);
          ad.why.assign(0, nanis, 0.0);
          ad.fia.assign(0, nanis, 0.0);
          ga.brhs.assign(0, gg.nfx, 0.0);
          ga.fixedeffectsolutions.assign(0, gg.nfx, 0.0);
          ga.efxk.assign(1, gg.ndfx, 0);
          ga.efxv.assign(1, gg.ndfx, 0.0);
          ga.dfxk.assign(1, gg.ndfx, 1, nanis, 0);
          ga.dfxv.assign(1, gg.ndfx, 1, nanis, 0.0);
          ga.e.assign(1, gg.naniswithphengen, 1, 1, 0.0);
          ga.snpbv.assign(1, gg.naniswithphengen, 1, 1, 0.0);
          if (gg.ngroups > 0) ga.tgroups.assign(0, nanis, 1, gg.ngroups, 0.0);
          g2.postmeanxa.assign(1, nanis, 0.0);
          g2.postmeanfixedeffectsolutions.assign(1, gg.nfx, 0.0);
        });
  // The covariate matrix is only filled, and so only created, for an analysis with SNP effects.
  sized("the SNP covariates of " + std::to_string(gg.naniswithphengen) + " animals over NumberSnp = " +
            std::to_string(gg.nsnp) + " SNPs and " + std::to_string(gg.nbreed) + " breeds",
        (static_cast<std::uint64_t>(gg.naniswithphengen) + 5) * static_cast<std::uint64_t>(ncol) * sizeof(double),
        [&] {
          if (snps) ga.xmat.assign(1, gg.naniswithphengen, 1, ncol, 0.0);
          ga.allelefreq.assign(1, ncol, 0.0);
          ga.xmean.assign(1, ncol, 0.0);
          for (auto* a : {&ga.g, &ga.gvar, &ga.xpx}) a->assign(1, ncol, 1, 1, 0.0);
          g2.postmeang.assign(1, ncol, 1, 1, 0.0);
        });
  for (auto* a : {&ga.sumpqvector, &ga.twosumpqvector, &ga.twosumpqvectordnsnp, &ga.scalecoefficient,
                  &ga.scalecoeffvdf, &ga.consta, &ga.logpi, &ga.logpicomp, &ga.vareffects, &ga.onedvareffects,
                  &g2.betag, &g2.thetag, &g2.varb, &g2.lambdasqrlasso, &g2.shapegammalasso, &g2.postmeansnpvar,
                  &g2.postmeanpi}) {
    a->assign(1, gg.nbreed, 0.0);
  }
}

void inbreeding_coefficients(std::span<const std::int32_t> sires, std::span<const std::int32_t> dams, std::span<double> f,
                 std::int32_t n) {
  // Meuwissen and Luo (1992): for each animal, walk its ancestors in decreasing order through a
  // linked list, accumulating the squared path contributions times the Mendelian-sampling variances.
  const auto un = static_cast<std::size_t>(n);
  std::vector<std::int32_t> ps(un + 1, 0), pm(un + 1, 0), link(un + 1, 0);
  std::vector<double> d(un + 1, 0.0), l(un + 1, 0.0);
  for (std::size_t i = 0; i <= un; ++i) f[i] = 0.0;
  f[0] = -1.0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    const std::int32_t s = sires[ui], t = dams[ui];
    ps[ui] = std::max(s, t);
    pm[ui] = std::min(s, t);
    d[ui] = 0.5 - 0.25 * (f[static_cast<std::size_t>(s)] + f[static_cast<std::size_t>(t)]);
    if (s == 0 || t == 0) {
      f[ui] = 0.0;
      continue;
    }
    if (i >= 2 && ps[ui] == ps[ui - 1] && pm[ui] == pm[ui - 1]) {
      // Full sibs listed one after the other share one computation.
      f[ui] = f[ui - 1];
      continue;
    }
    double fi = -1.0;
    l[ui] = 1.0;
    std::int32_t j = i;
    while (j != 0) {
      const auto uj = static_cast<std::size_t>(j);
      std::int32_t k = j;
      const double r = 0.5 * l[uj];
      const std::int32_t big = ps[uj], small = pm[uj];
      if (big > 0) {
        while (link[static_cast<std::size_t>(k)] > big) k = link[static_cast<std::size_t>(k)];
        l[static_cast<std::size_t>(big)] += r;
        if (big != link[static_cast<std::size_t>(k)]) {
          link[static_cast<std::size_t>(big)] = link[static_cast<std::size_t>(k)];
          link[static_cast<std::size_t>(k)] = big;
        }
        if (small > 0) {
          while (link[static_cast<std::size_t>(k)] > small) k = link[static_cast<std::size_t>(k)];
          l[static_cast<std::size_t>(small)] += r;
          if (small != link[static_cast<std::size_t>(k)]) {
            link[static_cast<std::size_t>(small)] = link[static_cast<std::size_t>(k)];
            link[static_cast<std::size_t>(k)] = small;
          }
        }
      }
      fi += l[uj] * l[uj] * d[uj];
      l[uj] = 0.0;
      k = j;
      j = link[uj];
      link[static_cast<std::size_t>(k)] = 0;
    }
    f[ui] = fi;
  }
}

namespace {

// Reads "ParsedData.txt" back into the per-entry arrays and accumulates X'y.
void read_parsed_data(State& st) {
  auto& gg = st.gg;
  auto& ga = st.ga;
  auto& ad = st.ad;
  LineReader in(st.dir / kParsedData);
  for (std::int32_t i = 1; i <= gg.nanis; ++i) {
    if (!in.next()) in.fail("the file ends before entry " + std::to_string(i) + " of " + std::to_string(gg.nanis));
    Fields f(in);
    f.i32("the data-file id");
    ad.anim(i) = f.i32("the entry number");
    ad.sire(i) = f.i32("the sire entry");
    ad.dam(i) = f.i32("the dam entry");
    for (std::int32_t k = 1; k <= gg.ndfx; ++k) ga.efxk(k) = f.i32("a sparse level");
    for (std::int32_t k = 1; k <= gg.ndfx; ++k) ga.efxv(k) = f.f64("a sparse value");
    const std::int32_t c = f.i32("the dense level");
    const double y = f.f64("the phenotype");
    const std::int32_t a = ad.anim(i);
    if (a != i || ad.sire(i) < 0 || ad.sire(i) >= i || ad.dam(i) < 0 || ad.dam(i) >= i) {
      in.fail("entry " + std::to_string(i) + " is out of order or names a later parent");
    }
    if (!has_phenotype(y, gg.missingvalue)) continue;
    ad.kcg(a) = c;
    ad.why(a) = y;
    for (std::int32_t k = 1; k <= gg.ndfx; ++k) {
      ga.dfxk(k, a) = ga.efxk(k);
      ga.dfxv(k, a) = ga.efxv(k);
      ga.brhs(ga.efxk(k)) += ga.efxv(k) * y;
    }
    ga.brhs(c) += y;
  }
}

// Reads the SNP covariates back into the covariate matrix.
void read_covariates(State& st) {
  auto& gg = st.gg;
  auto& ga = st.ga;
  const std::int32_t rows = gg.naniswithphengen;
  const std::int64_t ncol = static_cast<std::int64_t>(gg.nsnp) * gg.nbreed;
  ga.parbreed.assign(1, rows, 1, 2, 1);
  {
    LineReader in(st.dir / "ParsedGenotypes.txt");
    for (std::int32_t r = 1; r <= rows; ++r) {
      if (!in.next()) in.fail("the file ends before genotype row " + std::to_string(r) + " of " + std::to_string(rows));
      Fields f(in);
      f.i32("the animal id");
      f.i32("the animal id");
      if (gg.nbreed > 1) {
        ga.parbreed(r, 1) = f.i32("the breed of the first alleles");
        ga.parbreed(r, 2) = f.i32("the breed of the second alleles");
      }
      for (std::int64_t c = 1; c <= ncol; ++c) ga.xmat(r, c) = f.f64("a SNP covariate");
    }
  }
}

}  // namespace

void set_up_snp_priors(State& st) {
  auto& gg = st.gg;
  auto& ga = st.ga;
  const std::int32_t nsnp = gg.nsnp;
  const std::int32_t rows = gg.naniswithphengen;
  const std::int64_t ncol = static_cast<std::int64_t>(nsnp) * gg.nbreed;
  for (std::int32_t b = 1; b <= gg.nbreed; ++b) ga.sumpqvector(b) = static_cast<double>(1.0e-11f);
  // Centred covariates (alleles coded -1, 0, 1) count one allele less per row than allele counts.
  const double shift = st.ms.genoformat == 3 ? 1.0 : 0.0;
  TextOut out(st.dir / kAlleleFrequencyFile, TextOut::Mode::Atomic);
  for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
    std::int64_t n = 0;
    for (std::int32_t r = 1; r <= rows; ++r) n += (ga.parbreed(r, 1) == b) + (ga.parbreed(r, 2) == b);
    for (std::int32_t j = 1; j <= nsnp; ++j) {
      const std::int64_t c = static_cast<std::int64_t>(b - 1) * nsnp + j;
      double s = 0.0;
      for (std::int32_t r = 1; r <= rows; ++r) s += ga.xmat(r, c) + shift;
      const double p = n == 0 ? static_cast<double>(1.0e-10f) : s / static_cast<double>(n);
      ga.allelefreq(c) = p;
      out.ld().ldi(b).ldi(j).ldr(p).nl();
      ga.sumpqvector(b) += p * (1.0 - p);
      // The column's mean over the records: the sum above counts the shift once a row. Covariates
      // read with a shift are whole numbers, whose sums are exact; without one it is their sum.
      ga.xmean(c) = rows > 0 ? (s - shift * rows) / rows : 0.0;
    }
  }
  out.close();
  // The columns are centred on their means over the records (see xmat): the frequencies above are
  // those of the covariates as read.
  for (std::int64_t c = 1; c <= ncol; ++c) {
    double* x = ga.xmat.column(c).data();
    const double m = ga.xmean(c);
    double s = 0.0;
    for (std::int32_t r = 0; r < rows; ++r) {
      x[r] -= m;
      s += x[r] * x[r];
    }
    ga.xpx(c, 1) = s == 0.0 ? static_cast<double>(1.0e-15f) : s;
    ga.g(c, 1) = static_cast<double>(0.01f);
  }
  for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
    for (std::int32_t j = 1; j <= nsnp; ++j) {
      ga.gvar(static_cast<std::int64_t>(b - 1) * nsnp + j, 1) = ga.snpvar(b) / nsnp;
    }
    ga.twosumpqvector(b) = 2.0 * ga.sumpqvector(b);
    ga.twosumpqvectordnsnp(b) = ga.twosumpqvector(b) / nsnp;
  }
  snp_method(gg.snpsolvingoption).set_priors(st);
}

Shapes variance_draw_shapes(const Globalgibbs& gg) {
  Shapes s{};
  s.residual = 0.5 * (static_cast<double>(gg.naniswithphengen) - 2.0);
  s.polygenic = static_cast<double>(static_cast<float>(gg.nanis - gg.ngroups) * 0.5f - 1.0f);
  s.group = static_cast<double>(static_cast<float>(gg.ngroups) * 0.5f - 1.0f);
  return s;
}

void set_up_equations(State& st) {
  auto& gg = st.gg;
  auto& ga = st.ga;
  auto& ad = st.ad;
  gg.gamp2 = 2.0;
  gg.countiterout = 0;
  if (gg.ngroups == 0) gg.randomgeneticgroups = 0;
  if (gg.posteriormeanonly == 1) {
    for (std::size_t i = 0; i < gg.postmeang.size(); ++i) gg.postmeang.data()[i] = 0.0;
    for (auto* a : {&gg.postmeanxa, &gg.postmeansnpvar, &gg.postmeanpi, &gg.postmeanfixedeffectsolutions}) {
      for (auto& v : *a) v = 0.0;
    }
    gg.postmeanvare = gg.postmeanvara = gg.postmeanvargrp = 0.0;
  }
  if (gg.varcompblup == kVarCompSnp && snp_method(gg.snpsolvingoption).has_effects()) {
    read_covariates(st);
    set_up_snp_priors(st);
  }

  read_parsed_data(st);

  // Inbreeding over the entries that are not groups: a group counts as an unknown parent.
  const std::int32_t ng = gg.ngroups;
  const std::int32_t n = gg.nanis - ng;
  {
    std::vector<std::int32_t> s(static_cast<std::size_t>(n) + 1, 0), d(static_cast<std::size_t>(n) + 1, 0);
    std::vector<double> f(static_cast<std::size_t>(n) + 1, 0.0);
    for (std::int32_t j = 1; j <= n; ++j) {
      const std::int32_t si = ad.sire(ng + j), di = ad.dam(ng + j);
      s[static_cast<std::size_t>(j)] = si > ng ? si - ng : 0;
      d[static_cast<std::size_t>(j)] = di > ng ? di - ng : 0;
    }
    inbreeding_coefficients(s, d, f, n);
    for (std::int32_t i = 0; i <= gg.nanis; ++i) ad.fia(i) = 0.0;
    for (std::int32_t j = 1; j <= n; ++j) ad.fia(ng + j) = f[static_cast<std::size_t>(j)];
  }

  // T'Z'y by one backward pass: each record's value flows half to each parent.
  for (std::int32_t i = 0; i <= gg.nanis; ++i) ga.arhs(i) = 0.0;
  for (std::int32_t i = gg.nanis; i >= 1; --i) {
    const std::int32_t s = ad.sire(i), t = ad.dam(i);
    double x = 1.0;
    if (s > ng) {
      ga.arhs(i) += ad.why(i);
      const double w = 0.5 * ga.arhs(i);
      ga.arhs(s) += w;
      ga.arhs(t) += w;
      x = std::sqrt(1.0 - 0.25 * (2.0 + ad.fia(s) + ad.fia(t)));
      // Parents both fully inbred (after hundreds of generations of a tiny population their
      // inbreeding is 1 to double precision) leave their offspring no Mendelian sampling, and its
      // equations would divide by 0: say which animal, rather than let infinities reach the solve.
      if (!(x > 0.0))
        fail((st.dir / st.ms.datafile).string() + ": animal " + std::to_string(ga.indexped(i, 2)) +
             " has parents " + std::to_string(ga.indexped(s, 2)) + " and " + std::to_string(ga.indexped(t, 2)) +
             " that are both fully inbred (inbreeding 1), so it has no Mendelian sampling variance and its "
             "breeding value cannot be estimated by these equations");
    }
    ga.dms(i) = x;
    if (i > ng) {
      ga.dms3(i) = 0.25 / (x * x);
      ga.dms4(i) = 1.0 / (x * x);
    }
  }
  ga.arhs(0) = 0.0;
  const Shapes sh = variance_draw_shapes(gg);
  gg.gampe1 = sh.residual;
  gg.gampa1 = sh.polygenic;
  if (gg.randomgeneticgroups == 1) gg.gampgrp1 = sh.group;
}

}  // namespace vx::quenrathp
