// Mixes N simultaneous looping instances (a mix of 44.1 and 22.05 kHz, mono and stereo, spread over
// three groups) into the recording device with no thread, one output buffer per pass. The counter
// "core_fraction" is CPU time per second of audio: 0.03 means 3% of one core.
#include <benchmark/benchmark.h>

#include "sound/test/sound_test_util.h"

using namespace zvSoundTest;

static void BM_MixInstances(benchmark::State& state)
{
    const int instances = (int)state.range(0);
    if (InitializeRecording(false, 1, 256) != zvSound::RESULT_OK)
    {
        state.SkipWithError("no sound system");
        return;
    }
    zvSound::AddGroup("music");
    zvSound::AddGroup("sfx");
    std::vector<int> samples;
    for (int i = 0; i < 2 * 44100; ++i)
        samples.push_back((i * 37) % 30000 - 15000);
    const std::string wavs[] = {
        MakeWav(1, 16, 44100, samples), MakeWav(2, 16, 44100, samples), MakeWav(1, 16, 22050, samples),
        MakeWav(2, 8, 22050, std::vector<int>(samples.size(), 100)),
    };
    zvSound::HSoundData data[4] = {};
    for (int i = 0; i < 4; ++i)
        zvSound::NewSoundData(wavs[i].data(), (uint32_t)wavs[i].size(), zvSound::SOUND_DATA_TYPE_WAV, &data[i], i);
    std::vector<zvSound::HSoundInstance> sounds;
    const char* groups[] = { "master", "music", "sfx" };
    for (int i = 0; i < instances; ++i)
    {
        zvSound::HSoundInstance instance = 0;
        if (zvSound::NewSoundInstance(data[i % 4], &instance) != zvSound::RESULT_OK)
        {
            state.SkipWithError("no instance");
            break;
        }
        zvSound::SetLooping(instance, true, -1);
        zvSound::SetInstanceGroup(instance, groups[i % 3]);
        float gain[4] = { 0.1f, 0, 0, 0 }, pan[4] = { (float)(i % 5) / 2.0f - 1.0f, 0, 0, 0 };
        zvSound::SetParameter(instance, zvSound::PARAMETER_GAIN, gain);
        zvSound::SetParameter(instance, zvSound::PARAMETER_PAN, pan);
        zvSound::Play(instance);
        sounds.push_back(instance);
    }
    uint64_t buffers = 0;
    for (auto _ : state)
    {
        zvSound::Update();
        GetRecorder().Clear();
        ++buffers;
    }
    double audio_seconds = (double)buffers * 768.0 / 44100.0;
    state.counters["audio_s"] = audio_seconds;
    // CPU seconds per second of audio.
    state.counters["core_fraction"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (zvSound::HSoundInstance instance : sounds)
    {
        zvSound::Stop(instance);
        zvSound::DeleteSoundInstance(instance);
    }
    for (zvSound::HSoundData d : data)
        zvSound::DeleteSoundData(d);
    zvSound::Finalize();
}
BENCHMARK(BM_MixInstances)->Arg(32)->Arg(256)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
