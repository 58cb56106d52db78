#!/usr/bin/env python3
"""Runs every example folder in a scratch folder and prints what the runs wrote, for check_outputs.py.

    run_examples.py <bin folder> <examples folder> <scratch folder>

The bin folder holds vexmoor, quenrath and QuenrathP (and the programs vexmoor starts). Each line
printed is "run<TAB>document<TAB>path" (see check_outputs.py): for the simulator every file and
folder under SimulatedData/, Selection/ and Chromosomes/ of each run folder and the list of them
(RunFiles.txt), with document "guide";
for an analysis program every file its run made or changed in the folder, with the folder's README
as document.

The merges run through their scripts, and the SLURM example through its job's steps, one after
the other. The selection examples run with the full sequence off, which keeps the whole set to well under a
minute; `basic` keeps it on, so the sequence files are still written, and a copy of it compresses
them and the genome. Variants of selection examples add the files that only a run of several traits under
genomic selection, a run with the recombination trait, one with the average coancestry, a run
with hot spots, a run that trains once, one that draws its training sets at random and a plant
programme with doubled haploids, de-novo mutations and QTN clusters write;
tests/docs/check_statements.py checks what the guide says of their files on the same folders. Exits 1 naming the run that failed.
"""
import os
import shutil
import subprocess
import sys

OFF = {"WriteFullSequenceOutOnOff": "Off"}

# (run, example folder, settings replaced in VexmoorSpec.txt)
SIMULATOR = [
    ("basic", "basic", {}),
    # Compressed sequence files, and a compressed genome (a fifth of the founders' sites kept), whose
    # founders' files hold all the simulation's sites in some files and only the kept ones in others.
    ("basic-zipped", "basic", {"ZipSequenceOutputFilesYesNo": "Yes", "NumberGenerationsSelection": "0",
                               "GenomeCompressionOnOff": "On", "GenomeCompression": "20"}),
    ("gene-editing", "gene-editing", OFF),
    ("selection-gblup", "selection-gblup", OFF),
    ("selection-ocs", "selection-ocs", OFF),
    ("selection-pblup", "selection-pblup", OFF),
    ("selection-pheno", "selection-pheno", OFF),
    ("selection-tbv", "selection-tbv", OFF),
    ("selection-tbv-as-gblup", "selection-tbv", dict(OFF, SelectionMethod="Gblup")),
    ("selection-gblup-recombination", "selection-gblup", dict(OFF, RecombinationOnOff="On")),
    ("selection-gblup-coancestry", "selection-gblup", dict(OFF, ComputeAverageCoancestryYesNo="Yes")),
    # Hot spots read from the regions files below (uneven shares, so that the rates passed on show
    # where they came from).
    ("basic-hotspots", "basic", dict(OFF, recombinationhotspotsonoff="On")),
    # Trained in the first selection generation (burn-in 5 + 1) only: the later cycles score the
    # candidates with its solutions.
    ("selection-gblup-trained-once", "selection-gblup",
     dict(OFF, FixTheTrainingDataAcrossGenerationsOnOff="On", UseTrainingDataFromGeneration="6")),
    # Training sets drawn at random from a pool of generations 1 to 4.
    ("selection-gblup-random", "selection-gblup",
     dict(OFF, SelectionPhenotypingStrategy="RandomPhenotypes", FirstAndLastTrainingGenForRandomPhenotypesStrat="1,4",
          TrainingSetSizeForRandomPhenotypesStrat="200")),
    # A plant programme with doubled haploids in generation 3, de-novo mutations and QTN clusters
    # (the regions files below), without gamma QTN.
    ("plant-mutations", "basic",
     dict(OFF, AnimalBreedingOnOff="Off", PlantBreedingOnOff="On", performmatingsconsideringthegenderyesno="Yes",
          NumberOfMaleParentsInEachGeneration="Constant,20", NumberOfFemaleParentsInEachGeneration="Constant,100",
          NumberOfGenerationsIncludingDoubledHaploids="1", CreateDoubledHaploidsInTheseGenerations="3",
          numberofqtnperchromosomegammadist="0", numberofmutationsperchr="5", mutationalvarianceproportion="0.05",
          includedominanceeffectsonoff="Off", QtnClustersOnOff="On")),
]
# Files a run's folder is given besides the example's, by run: path in the folder -> text.
EXTRA = {"basic-hotspots": {f"RecombinationSpecifications/Chromosome{c}.txt": "0.0 0.4 0.2\n0.4 0.6 0.6\n0.6 1.0 0.4\n"
                            for c in (1, 2, 3)},
         "plant-mutations": {f"QtnSpecifications/Chromosome{c}.txt": "0.1 0.2 0.5\n0.6 0.9 0.5\n" for c in (1, 2, 3)}}
ANALYSIS = {"quenrath": "quenrath", "quenrathp": "QuenrathP", "quenrathp-gibbs": "QuenrathP",
            "quenrathp-snp": "QuenrathP"}
README = ("README.txt", "README.md")


def set_settings(path, settings):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines(keepends=True)
    for key, value in settings.items():
        hits = [i for i, l in enumerate(lines) if l.split(",", 1)[0].strip().lower() == key.lower()]
        if len(hits) != 1:
            raise SystemExit(f"{path}: expected one line of {key}, found {len(hits)}")
        lines[hits[0]] = f"{key},{value}\n"
    with open(path, "w", encoding="utf-8") as f:
        f.writelines(lines)


def run(what, command, folder, log, env=None):
    with open(log, "w", encoding="utf-8") as out:
        code = subprocess.run(command, cwd=folder, stdout=out, stderr=subprocess.STDOUT, env=env).returncode
    if code != 0:
        raise SystemExit(f"{what} failed with exit code {code} (its screen is in {log})")


def copy_example(source, folder):
    os.makedirs(folder)
    for name in os.listdir(source):
        if os.path.isfile(os.path.join(source, name)):
            shutil.copy2(os.path.join(source, name), folder)


def simulator_paths(run_name, folder):
    lines = []
    # The list of the run's files, beside its folders.
    if os.path.isfile(os.path.join(folder, "RunFiles.txt")):
        lines.append(f"{run_name}\tguide\tRunFiles.txt")
    for top in ("SimulatedData", "Selection", "Chromosomes"):
        base = os.path.join(folder, top)
        if not os.path.isdir(base):
            continue
        lines.append(f"{run_name}\tguide\t{top}/")
        for d, dirs, files in os.walk(base):
            rel = os.path.relpath(d, folder).replace(os.sep, "/")
            lines += [f"{run_name}\tguide\t{rel}/{x}/" for x in sorted(dirs)]
            lines += [f"{run_name}\tguide\t{rel}/{x}" for x in sorted(files)]
    return lines


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    bindir, examples, scratch = (os.path.abspath(a) for a in argv[1:])
    vexmoor = os.path.join(bindir, "vexmoor")
    if os.path.exists(scratch):
        shutil.rmtree(scratch)
    os.makedirs(scratch)
    out = []

    for name, example, settings in SIMULATOR:
        folder = os.path.join(scratch, name)
        copy_example(os.path.join(examples, example), folder)
        set_settings(os.path.join(folder, "VexmoorSpec.txt"), settings)
        for path, text in EXTRA.get(name, {}).items():
            os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
            with open(os.path.join(folder, path), "w", encoding="utf-8") as f:
                f.write(text)
        run(f"vexmoor on {name}", [vexmoor], folder, folder + ".log")
        out += simulator_paths(name, folder)

    # The external pedigree: stage 1, the pedigree file the user writes, stage 2; with the average
    # coancestry, whose generation of the imported pedigree has parents of two generations.
    folder = os.path.join(scratch, "external-pedigree")
    copy_example(os.path.join(examples, "external-pedigree"), folder)
    for spec in ("VexmoorSpec.txt", "VexmoorSpecStage2.txt"):
        set_settings(os.path.join(folder, spec), dict(OFF, ComputeAverageCoancestryYesNo="Yes"))
    run("vexmoor on external-pedigree (stage 1)", [vexmoor], folder, folder + ".log")
    run("makepedigree.py", [sys.executable, "makepedigree.py"], folder, folder + ".pedigree.log")
    shutil.copy2(os.path.join(folder, "VexmoorSpecStage2.txt"), os.path.join(folder, "VexmoorSpec.txt"))
    run("vexmoor on external-pedigree (stage 2)", [vexmoor], folder, folder + ".stage2.log")
    out += simulator_paths("external-pedigree", folder)

    # The merges: their scripts make the runs they merge, merge them and continue the merged set.
    for name in ("merge-ids", "merge-directories"):
        folder = os.path.join(scratch, name)
        env = dict(os.environ, VEXMOOR=vexmoor)
        run(f"examples/{name}/run.sh", ["bash", os.path.join(examples, name, "run.sh"), folder], scratch,
            folder + ".log", env)
        for sub in sorted(os.listdir(folder)):
            if os.path.isdir(os.path.join(folder, sub)):
                out += simulator_paths(f"{name}/{sub}", os.path.join(folder, sub))

    # The SLURM example's job, step by step without SLURM: the base, two replicates, their merge.
    folder = os.path.join(scratch, "slurm-replicates")
    copy_example(os.path.join(examples, "slurm-replicates"), folder)
    env = dict(os.environ, VEXMOOR=vexmoor)
    steps = [("base", ["base"], {})] + [(f"replicate {r}", ["replicate"], {"SLURM_ARRAY_TASK_ID": str(r)}) for r in (1, 2)]
    for what, step, more in steps + [("merge", ["merge", "2"], {})]:
        run(f"examples/slurm-replicates/job.sh {what}", ["bash", "job.sh"] + step, folder,
            f"{folder}.{what.replace(' ', '')}.log", dict(env, **more))
    for sub in ("base", "rep1", "rep2", "merged"):
        out += simulator_paths(f"slurm-replicates/{sub}", os.path.join(folder, sub))

    for name, program in ANALYSIS.items():
        source = os.path.join(examples, name)
        folder = os.path.join(scratch, name)
        copy_example(source, folder)
        readmes = [os.path.join(source, r) for r in README if os.path.isfile(os.path.join(source, r))]
        readme = readmes[0] if readmes else os.path.join(source, README[0])
        run(f"{program} on {name}", [os.path.join(bindir, program)], folder, folder + ".log")
        for d, _, files in os.walk(folder):
            for x in sorted(files):
                path = os.path.join(d, x)
                rel = os.path.relpath(path, folder)
                given = os.path.join(source, rel)
                if os.path.isfile(given):
                    with open(given, "rb") as a, open(path, "rb") as b:
                        if a.read() == b.read():
                            continue
                out.append(f"{name}\t{readme}\t{rel.replace(os.sep, '/')}")

    # The SNP example again with its genotypes read as OrderedAlleleFormatB, the same file: the
    # same model but for the meaning of the fixed effects (check_statements.py compares them).
    folder = os.path.join(scratch, "quenrathp-snp-formatB")
    copy_example(os.path.join(examples, "quenrathp-snp"), folder)
    spec = os.path.join(folder, "DataFormatParameters.txt")
    with open(spec, encoding="utf-8") as f:
        text = f.read()
    with open(spec, "w", encoding="utf-8") as f:
        f.write(text.replace(",OrderedAlleleFormatA\n", ",OrderedAlleleFormatB\n", 1))
    run("QuenrathP on quenrathp-snp in OrderedAlleleFormatB", [os.path.join(bindir, "QuenrathP")], folder,
        folder + ".log")

    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
