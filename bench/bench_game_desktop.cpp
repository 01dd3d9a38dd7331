// The game as a player runs it: the desktop backend (an X server of its
// own, Xvfb, when there is no DISPLAY), the system's clock (the logo's 1.6 s,
// the fades and the waits take their real time) and the game's own frame
// pacing; each benchmark twice, with the settings as shipped (the demo's
// config.cfg, which asks for the GPU presenter: "/shipped") and with the
// software presenter (enable_d3d=false: "/software"). Which presenter drew
// is read from the game's device log and is each run's label ("shipped
// settings: software presenter"; on stderr with the log's line that says so).
//   exec to the first logo frame and to the first title frame of the real
//     program (goal: the logo within 300 ms), warm and cold: for the cold
//     start the program's files (its executable, libraries, fonts and font
//     caches, the demo archives) are dropped from the page cache first, as
//     far as an unprivileged process can (pages other processes map stay);
//   every frame of two playthroughs (both roads of the choice) with a quick
//     save on each page, the game's autosaves at the choice, the abort save,
//     the staff roll and the return to the title after each ending: the
//     frame thread's CPU time (thread clock; a busy machine does not inflate
//     it) and minor page faults per frame, the slowest frame of all, of each
//     scene fade (goal 5 ms), of the saves, the autosaves, the quick saves
//     and the return to the title (goal: 16 ms for any frame), and the peak
//     resident size of the process (goal: at most 79 MiB).
// Every frame's CPU time is taken twice: raw (the thread's clock) and seen
// (raw less what a sampling timer of the thread did not see: the time a
// stalled virtual CPU was away, see StallWatch). No frame is left out of any
// figure; for each kind the slowest frame by raw and the slowest by seen
// ("<kind>_max_raw_cpu_ms", "<kind>_max_seen_cpu_ms"; of all frames
// "slowest_frame_raw_cpu_ms", "slowest_frame_seen_cpu_ms"), and the frames
// over the goals by each ("fade_frames_over_5ms_seen", "_raw",
// "frames_over_16ms_seen", "_raw"). The goals are read on the seen figure,
// with the raw one beside it: stderr has a table of each kind, its slowest
// frame by either (with that frame's other figure), its goal and the frames
// over it. "process_cpu_s" against "frame_thread_cpu_s": the work of
// threads other than the frame thread's (a software GL's rasterizer).
// The program pins itself to one core at start (its children inherit it).
// Each run works in temporary folders of its own (made fresh, removed after).
// The slowest frames are listed on stderr with their monotonic times, to be
// matched against a profile of the same run (--play-child FILE [shipped]
// runs the playthroughs alone, the software presenter unless "shipped" is
// named); PETALLAMP_BENCH_FRAMES=FILE writes every frame's figures there
// (start, raw CPU, wall, page faults, resident size, steal, run delay,
// involuntary switches, seen CPU, unseen CPU and the part of it in stalls
// between the timer's ticks, what ran in it).
// Until the last round below, the frames were read raw and "without the
// stalled frames" (a frame with 2 ms or more of its CPU time unseen by the
// timer left out whole, "_unstalled"); the figures that follow say which.
//
// Measured on an 8-core virtual machine shared with other builds (load
// average 25 to 70, so wall times are two to five times a quiet machine's;
// CPU times are the figures to read):
//   start: CPU of the whole process to the first logo frame 385 ms at the
//     median, warm and cold alike (before: 470, and 980 to 1100 with the
//     warming), the first logo frame 0.63 s (cold) and 0.65 s (warm) wall
//     at the median on a load of 30; the stages (the program's marks,
//     printed on stderr), CPU at each mark, warm: main 126 ms (the kernel's
//     exec and mapping of 93 libraries, the loader's symbol lookups: about
//     110 ms of CPU for a run that stops at once without a display), the
//     toolkit 208 (its start and theme, 80), window 216, display 271 (the
//     pixel tables and the first frame's surfaces faulted in), sound 281
//     (opening the output; under Xvfb the sound library probes for a card
//     it never finds), start-up 332 (fonts and fontconfig's second
//     configuration, the window icons, the tables, the heart pictures),
//     logo 385 (the logo picture, two whole frames presented for the first
//     time: the screen copy, the toolkit's surface, the X server's). So the
//     300 ms goal is out of reach here: the libraries and the toolkit alone
//     take about 210 ms of CPU on this machine, where a page fault and a
//     system call cost several times what they cost on bare metal.
//   Then the scrambler's converters were built once per pair of steps (the
//     addressers a table of byte moves): the program's code 14.4 to 5.0 MB,
//     and the start's CPU to the first logo frame, warm, 375 to 311 ms at
//     the median (load 25; main 156 to 118, the toolkit's mark 252 to 189).
//     Opening the sound output on a helper beside the toolkit took the sound
//     stage from 25-30 ms wall to 1-2, but was taken back: the sound
//     library's bus connection forks while the toolkit's thread allocates,
//     and under the sanitizers the child hung on the allocator's lock.
//     That fork was the sound library starting a message bus for the X
//     display (none is named here; a player's session has one): a session
//     that names no bus now gets none started. The sound stage, process CPU,
//     medians, before / after: warm 13 / 6 ms, cold 17 / 6 (wall 29-31 / 6-9;
//     load 26 before, 35 after, where the whole start's CPU swings by 50 ms
//     between runs: to the first logo frame warm 355 / 355, cold 402 / 360).
//     Where the rest goes (perf, 10 kHz, exec to the first logo frame, load
//     35): exec to main 27% (93 libraries: the loader's relocations, mmap and
//     mprotect, their TLB flushes costly on this virtual machine; the sound
//     library brings 18 of them, about 25 ms of CPU here), the toolkit 20%
//     (its theme's style sheet parsed, 35 ms), the window 3%, the display 9%
//     (the pixel tables and the first surfaces' fresh pages), sound 1%,
//     start-up 16% (fontconfig and fonts), the logo's frames 9-12% (fresh
//     pixel blocks in huge pages zeroed by the kernel). A page touched for
//     the first time is the most of it on this machine.
//     Sound buffers: the cross fade's frame that started a sound faulted in
//     its new buffer there (136 faults). Large buffers now take pages a
//     helper faulted in ahead; in a playthrough under perf no page fault of
//     the frame thread is in a sound buffer (the helper took 769 over two
//     playthroughs). The cross fade's worst frame still has 116 faults: the
//     sound file's archive block read and descrambled into fresh memory.
//   frames, before the frame was drawn straight into the window's picture
//   (two runs on one pinned core, load average 20): slowest 75 to 103 ms CPU
//   (the set-up of the first page of a new game: scripts and pictures read
//   and decoded); the return to the title 24 to 32; autosave 7.3 to 9.0;
//   quick save 5.6 to 7.0; the fades' slowest frames block 8.4 to 9.6,
//   cross 10.8 to 36.9, panel 5.8 to 8.4, raster 8.0 to 13.2, rotate 10.9 to
//   14.0, shadeoff 14.2 to 21.5, wipe 8.8 to 11.1, zoom 7.5 to 48.1, the
//   screen's own 20.6 to 26.5. A full-screen frame copied the screen twice
//   on its way to the window and a third time into the memory the X server
//   reads; the slowest fade frames were pictures read and decoded while a
//   fade ran (the credits' picture, the title's) and fresh memory faulted in
//   (a rule tiled to the screen).
//   After (one pinned core, load average 30 to 38): the return to the title
//   9.3 to 11.0 (its pictures decoded behind the frozen scene a few
//   milliseconds a frame); autosave 10.2, quick save 7.7; block 6.3 to 8.2,
//   cross 7.4 (19.0 in a run before the rules were kept warm), panel 3.2 to
//   4.5, raster 8.4 to 9.0, rotate 4.1 to 5.9, wipe 4.6 to 7.1, zoom 11.1 to
//   21.7, shadeoff 14.6 to 31.8, the screen's 20.9 to 33.8, slowest 36 to
//   102. The presentation's share of the frame thread's CPU fell by about
//   8 points (the copy into the window's picture and the library's upload
//   copy are gone). On this virtual machine a page touched for the first
//   time costs tens of microseconds and a busy host doubles a frame's CPU
//   time, so single slowest frames swing by two to three times between
//   runs; what is left above the goals: the first page of a new game and
//   the screen's fades that read pictures or fault fresh memory in their
//   frame, and the shading-off's blurs, all on the frame thread.
//   0.15 page faults a frame on average.
//   On a quiet machine (load average 4), before the pictures below were
//   decoded ahead: slowest frame 25.2 ms CPU, two frames of the screen's
//   fades (25.2 and 21.3: the credits' long picture read and decoded in
//   one frame, about half of it fresh memory faulted in as it was
//   written); then pages 17.5, 15.6, 11.7, 10.9 (the first page of a new
//   game: the text window's nine pictures decoded in one frame, and event
//   pictures); the fades' slowest frames block 5.07, raster 5.81, zoom
//   5.32, shadeoff 6.44, cross 4.54, rotate 4.12, panel 2.15, wipe 1.86;
//   autosave 9.0, quick save 3.6, return to the title 8.6; the logo 209 ms
//   wall warm, 282 cold (medians).
//   Now a PGX picture can be decoded on a helper thread of its own (the
//   file read, the surface made and the cache filled on the frame thread,
//   only the decoding and the first touch of its memory beside it): the
//   credits' picture while the screen rests in white, the text window's
//   pictures beside the frame that lets a new game's planes settle.
//   After, one run at load average 46 (CPU times of a busy host run two to
//   three times a quiet one's, and a stalled virtual CPU shows as one frame
//   of 100 ms in some runs): slowest 30.1 (an event picture's page), the
//   screen's fades 12.9 (before, on the same load: 37 to 44, the credits'
//   picture), return to the title 20.2, autosave 13.5, quick save 6.0;
//   block 14.0, cross 6.0, panel 3.9, raster 3.6, rotate 4.3, shadeoff
//   11.2, wipe 5.6, zoom 14.6; peak resident size 101 MB.
//   What stays above the goals, from profiles of the playthroughs under
//   perf (--play-child, frame pointers, monotonic sample times): fresh
//   memory faulted in inside a frame (a page touched first costs tens of
//   microseconds here, a huge page several milliseconds): an event
//   picture's surface and the picture it is placed on, made in the page's
//   set-up frame (pages of 14 to 30 ms under load); the sound buffer a
//   voice or effect gets when it starts, made and zero-filled in the frame
//   that starts it, which is what the slowest block, zoom and cross fade
//   frames held; each new level of the shading-off fade, made and cleared
//   in the frame of its first blur; the question box's pictures decoded in
//   the frame that shows it (quick save). The title's pictures were then
//   decoded ahead too (frames let go on the real clock until they are
//   ready), after the run above: not measured yet.
//   peak resident size ("peak_rss_MiB": the kernel's kibibytes over 1024,
//     so MiB; the goal's 79 MiB is 82.8 MB) 94.1 and 94.5 MiB for both
//     playthroughs (before the kept pixel blocks were bounded together with
//     those in use: 100.2 to 100.7 in four runs). The process measured is
//     the game as a player runs it, inside this program: of its own this
//     program adds the benchmark library (0.3 MiB of pages) and the
//     runner's few records; its code (9.3 MiB resident) is the game's
//     engine, which the game's program maps alike. At the peak (the
//     "at_peak_" counters and the process's mappings): pixel blocks mapped
//     in huge pages 32 MiB (26 in use, 6 kept), the heap 23 resident (the
//     smaller pictures, the sounds, the tables, and 6 MiB of kept smaller
//     pixel blocks; of its 30 MiB in use by the allocator's count 8 are
//     the root jobs' draw-list reservations, 4 MB each, never touched, so
//     not resident; 2.9 free), the libraries' file pages 24 (the toolkit's
//     most), this program's code 9.3, the font files 2.4, the X server's
//     shared images 1.9. Before, up to 32 MiB of blocks were kept beside
//     whatever was in use: 38 MiB of mapped blocks at the peak, and 26 MiB
//     of blocks kept in all.
//     Now the mapped blocks kept and those in use together stay within
//     32 MiB: kept ones go when a surface needs a fresh block (at once, so
//     the process never holds both) and otherwise by a helper (handing a
//     block back takes 0.1 to 0.4 ms); the smaller blocks, which live in
//     the heap and whose memory it keeps when they are freed, are kept up
//     to 8 MiB whatever is in use (bounded with the others, the title's
//     pictures after an ending found no block, landed in freshly trimmed
//     memory, and the return to the title took 44 ms with 485 page faults;
//     6 to 18 ms with 173 to 221 in the other runs). Replayed on a record
//     of every block of a playthrough, this makes 36 blocks fresh against
//     40 before, 2 in screen fades as before; a fresh 2 MiB block costs 1.3
//     to 6 ms of CPU on this machine (8 to 13 in small pages), a kept one
//     0.1. The fades' page faults are unchanged (at most: block 172, cross
//     202, zoom 175, screen 173, the others 0 or 1), and their slowest
//     frames within the spread of the runs (before, three runs: block 7.5
//     to 13.5, cross 6.9 to 13.0, rotate 4.8 to 12.0, wipe 8.6 to 11.9,
//     zoom 6.1 to 10.1; after, two runs: block 5.5 to 11.2, cross 11.0 to
//     17.6, rotate 5.9 to 8.4, wipe 3.4 to 5.3, zoom 5.5 to 12.9).
//     What stays above the goal is what the game holds in use: at the peak
//     the surfaces hold 26 MiB of mapped blocks (the screen's draw target,
//     the planes' surface and a CG picture of twice the screen each, five
//     backgrounds at once, a sprite effector's target, the fader's copy of
//     the screen, a save thumbnail the screen's size), and the libraries
//     and code 33.5 MiB of file pages. A smaller budget only moves the
//     peak to where the surfaces hold the most (31 MiB) and turns reuses
//     into fresh blocks inside fades (in screen fades 6 at 28 MiB, 14 at
//     24, against 2).
//   The fades' fresh pages (page faults of the play child under perf, with
//   their call chains): the block, cross, zoom and screen fades' 172 to 205
//   faults were the sound buffer of a piece of music (4 s of 44.1 kHz
//   stereo, 172 pages) made and zero-filled in the frame that starts it,
//   3 to 7 ms of that frame's CPU here. Now a released buffer's memory
//   serves the next of about its size (two of a size kept, 3 MiB at most,
//   the smallest dropped first), and once a large buffer (64 KiB or more)
//   was wanted, one of its size is made ready on a helper thread; a page's
//   event picture or background (PGX or JPEG) is decoded on a helper from
//   the page's first frame, before the scene freezes. Two runs side by
//   side on a load of 20 to 22 (the whole test suite running beside them),
//   before / after: block 10.3 / 6.0 ms CPU, cross 10.4 / 8.5, zoom 6.9 /
//   7.2, screen 11.4 / 8.0, shadeoff 7.6 / 9.9, raster 3.4 / 5.7, rotate
//   4.6 / 8.9, wipe 5.0 / 6.2, panel 5.7 / 9.9 (the last five fault no page
//   and draw the same: on this host a frame's CPU time swings by two);
//   page faults at most: block 173 / 173, cross 174 / 116, zoom 174 / 3,
//   screen 105 / 4; pages above 16 ms 9 / 5; autosave 21.9 / 20.4, quick
//   save 5.3 / 5.2, return to the title 22.9 / 26.0. The block fade's 173
//   faults were a buffer of a size first wanted there (the same 4 s of music
//   in another coding, a few hundred bytes longer); large buffers are now
//   made in 64 KiB steps and share: in the next pair of runs (load 15 to
//   22) its faults went from 173 to 0, zoom 175 / 3, screen 172 / 4, cross
//   181 / 141. What the call chains still show: the first buffer of each
//   size, standing pictures composed in a page's
//   set-up frame, an event picture placed at a zoom (a surface twice the
//   screen made and drawn on the frame thread), the title's pictures read
//   and descrambled on the frame thread before their decoding leaves it,
//   and the choice and question boxes' stretched frames made in fresh heap
//   memory (the autosave's frame).
//   Then, from every frame's figures (one pinned core; load average 25 to 28
//   before, 38 to 52 after, so single frames swing by two to three times):
//   the shading-off's slowest frame 32.7 ms CPU before (its Prepare frame
//   and the next two blurred four times each, 2.5 to 3 ms a blur here)
//   against 6.3 and 6.3 in two runs after (mode 0's ladder begun in
//   SetImage, one blur a frame: its frames 1.5 to 2.5 ms); the block fade's
//   Prepare frame 13.5 ms with 33 faults (its records' fresh heap pages)
//   against 2.9 with none; raster 7.9 against 5.5 and 6.0 (the flash's
//   additive fill in vector registers). Other fades before / after: wipe 6.2
//   / 3.9, 5.2; zoom 6.5 / 5.6, 5.6; rotate 7.1 / 5.3, 5.2; panel 6.3 / 5.2,
//   19.6 and cross 10.2 / 27.9, 38.4 (no change of theirs: host noise, and
//   a cross fade frame that starts a sound, 136 faults, its buffer made in
//   the frame). Still above the goals: a page's set-up (20 to 80 ms, up to
//   600 faults), the return to the title 15 / 21, 31 (270 to 290 faults),
//   the autosave 14.7 / 15.1, 10.6 (190 to 260 faults), a quick save 7.5 /
//   16.0, 7.5. Page faults a frame 0.098 / 0.100, 0.107; peak resident size
//   98.6 / 99.2, 98.7 MiB.
//   Saves, the return to the title and the peak (one pinned core; before,
//   two runs at load average 27 to 34; after, one at 17 to 30): the return
//   to the title 34.5, 39.6 ms CPU (306, 275 page faults) against 8.0 (6):
//   its first frame read, descrambled and handed all thirteen title
//   pictures to their helpers at once, in heap memory just handed back (the
//   trim began with the title); now one picture a paced frame, and the heap
//   is trimmed once the title stands (its pictures and records made in the
//   game's warm memory). The autosave 11.6, 13.9 (191, 262 faults) against
//   7.1 (0): the save's own part of that frame is about 1 ms (the state
//   copied and made bytes, the thumbnail copied); the rest was the choice's
//   stretched pictures, made in fresh memory, now shared by the items of a
//   menu and kept for the next menu. Quick save 6.9, 27.7 (no fault: the
//   host) against 6.2. Peak resident size 90.6, 91.2 MiB against 88.8: the
//   heap blocks kept for reuse at most 2 MiB (8 before; let go, the heap's
//   other allocations reuse them), no fade faulting more. Tried and not
//   kept: the mapped blocks' budget at 24 MiB (32) gave 86.7 but moved the
//   peak to where the surfaces hold 30 MiB, and made the shading-off's
//   first frame 18 ms (two fresh huge pages) and three screen-fade frames
//   fault a fresh block each. 79 MiB needs the surfaces to hold less: at
//   the peak they hold 22 MiB, kept mapped blocks 10, the heap 26.6 in use
//   (8 of it the draw lists' untouched reservations), file pages 29.8 (the
//   toolkit 4.7, this program 4.5, the font 2.4).
//   Then a page's set-up was made ready over the frames before it: the
//   standing pictures that change have their files opened one a frame and
//   their layers decoded on helpers, an event picture placed at a zoom is
//   drawn on a helper, a merged standing picture's memory is touched beside
//   the frames, also for pages whose layers cross-fade; the text window's
//   and the title's files are read a few a frame (frames go on the real
//   clock until all is ready). From every frame's figures, two runs before
//   (load 26 to 28, and 12 to 23) against four after (36 to 41 with the
//   first part, 17 to 28, 12 to 14, 4 to 14): page frames above 16 ms CPU
//   5, 7 against 3, 1, 9, 7 (in the third, six fault no page and three take
//   57 to 104 ms: a stalled virtual CPU); the page frames that fault 100
//   pages or more, slowest first, 24.3, 19.4, 18.2, 17.1, 14.0 and 26.6,
//   24.7, 23.8, 18.4 before against 19.8, 16.7, 12.6 and 22.8, 10.4, 9.8
//   and 19.3, 16.7, 10.1 and 49.2, 32.4, 25.0, 19.8, 19.5 after. Most of
//   those are not a page's set-up: the quick save's frames, labelled pages
//   here (the question box's pictures decoded in the frame that shows it,
//   about 370 faults, 19 to 49 ms; the save screen's frame, 235), and the
//   title's first frame (its pictures' files read at once, 18 to 27 ms
//   with 320 to 535 faults before; now a few a frame, 8 to 25 ms in two
//   frames with 160 to 230). The one page-fault profile, taken before the
//   pages whose layers cross-fade were covered, still showed a standing
//   picture's file read and its layers decoded in such a page's set-up
//   frame (19 ms, 234 faults); not profiled since. The fades'
//   faults are unchanged (block 0 to 28, cross 87 to 136 in the frame that
//   starts a sound, the others 0 to 7) and their slowest frames within the
//   host's spread: before block 4.6, 4.8, raster 2.9, 4.9, zoom 7.5, 7.6,
//   cross 6.1, 7.8, shadeoff 4.7, 7.4; after block 5.9 (and one stalled
//   frame of 105 ms without a fault), raster 4.0 to 9.0,
//   zoom 5.5 to 8.2, cross 8.3 to 19.7, shadeoff 4.1 to 8.7. The shading-
//   off's slowest frames fault no page and fall where no blur runs, but for
//   one profiled frame of 25.6 ms (two faults of huge pages cleared, in its
//   second frame: its ladder's first pictures are made in SetImage before
//   the helper has warmed their memory).
//   All of the above together, one run on a quiet machine (load average 2
//   to 5; other programs on other cores for the start's figures): exec to
//   the first logo frame 295 ms warm and 289 cold at the median (the
//   process's CPU 211 and 185; the slowest of five 333 and 364), the title
//   1.9 s (the logo's 1.6 s included). Frames: the slowest 16.9 ms CPU (a
//   shading-off frame, one fault), then a page 16.7, pages 11.0, 10.8,
//   10.3, the screen's fades 8.5; every other fade within 4.0 (block 4.0,
//   cross 3.7 with its 117 faults, zoom 3.6, panel 2.7, rotate 2.7, raster
//   2.5, wipe 2.1); autosave 4.8, quick save 3.8, the return to the title
//   5.0; 0.07 page faults a frame; peak resident size 90.1 MiB.
//   Then the slowest frames left were looked into with profiles of the
//   playthroughs (--play-child under perf: 2 kHz samples, and every page
//   fault with its call chain; a frame whose thread CPU time has few samples
//   in it was the virtual CPU stalled, none of our doing: in a loaded run
//   two to six such frames of 8 to 19 ms, screen fades among them). What was
//   ours: the freeze before a scene fade copied the screen into a fresh
//   2 MiB block (one fault, a huge page cleared: page frames of 15 to 16 ms);
//   the first question box decoded its pictures in the frame that shows it
//   (12 to 15 ms, 375 faults); a skipped page, and one whose planes report no
//   change, opened and decoded its standing pictures' files in the set-up
//   frame (nothing was made ahead on those ways); the standing pictures'
//   merged memory, warmed ahead by the size w * h * 4 while a surface takes
//   its alignment more, was never taken (heap blocks serve their own size
//   only), so the set-up copied the body into fresh memory (180 to 280
//   faults); the shading-off ladder's first pictures were made before the
//   helper warmed their memory. Now the freeze's two pictures (the fader's
//   target and the capture) are warmed on a helper while frames go on, the
//   question's pictures are decoded on helpers before it shows, every way
//   of a page's set-up takes what was made ahead, warming asks for the
//   bytes a surface takes, and the ladder starts once its memory is warm
//   (on the virtual clock all of it stays in its frame). In profiles before
//   / after: the faults of the frame thread in a playthrough pair 3631 /
//   2350, frames faulting 100 pages or more 11 / 4, standing-picture files
//   opened in a set-up frame 106 faults / 0, the pose copied into fresh
//   memory 596 / 11, the capture 5 / 1, the question's decoding 213 / 0 (its
//   frame 14.7 ms with 375 faults / 5.4 with 54). Runs back to back on one
//   pinned core (load average 7 to 13, compilers beside them), before /
//   after all of it (/ after all but the warming by a surface's bytes):
//   faults a frame 0.095 / 0.050, frames faulting 100 pages or more 10 / 4
//   (/ 8), page frames above 8 ms 26 / 11 (/ 11), above 10 ms 10 / 6 (/ 2;
//   three of the six are waiting frames of 19 to 29 ms with no fault and 35
//   to 66 ms of wall time, stalls), the slowest faulting page 22.8 / 11.2
//   (/ 13.0), shading-off 9.7 / 6.4 (/ 6.2), autosave 9.3 / 7.7 (/ 6.1),
//   quick save 8.8 / 6.5 (/ 7.2), the return to the title 7.3 / 6.2
//   (/ 7.4), block 7.1 / 6.1 (/ 4.4), cross 8.8 / 9.7 (/ 7.8); the screen's
//   fades 11.1 / 26.8 (/ 15.6), both single frames with no fault among
//   frames of 1 to 3 ms, stalls. Peak resident size 90.9 / 89.4 (/ 90.9) MiB:
//   the warmed blocks are the ones the set-up and the freeze then take.
//   A second pair, after / before (load 6 to 13): the slowest frame 9.3 /
//   20.3 ms (a page set-up with 284 faults; then 12.9, the freeze's huge
//   page, and 11.4, the question's 375 faults), page frames above 10 ms 0 /
//   4, frames faulting 100 pages or more 4 / 10, faults a frame 0.047 /
//   0.076, shading-off 3.9 / 6.3, the screen's fades 9.0 / 12.0, any other
//   fade within 8.2 / 8.5, autosave 6.5 / 7.0, quick save 6.4 / 8.2, the
//   return to the title 5.7 / 6.9; peak resident size 90.7 / 90.8 MiB.
//   Left: the title's block fade, 4.5 to 5.5 ms a frame at its middle under
//   load (1036 turning 22-pixel blocks drawn through the quad walk, about
//   2 ms of it in the fades benchmark's title_block; fetching the next
//   block's rows ahead gained nothing measurable); the cross fade frame that
//   starts a piece of music (its sound buffer's first pages, 87 to 117
//   faults); the title's first frames after an ending.
//   The peak, taken apart (the process's mappings at its peak, a heap
//   profile of a playthrough, the "at_peak_" counters; main, three runs of
//   90.0 to 90.7 MiB): pixel blocks mapped in huge pages 32 MiB, the whole
//   budget (26 held by surfaces, 8.6 of them pictures nobody showed that the
//   picture cache kept, five screen-sized ones under the engine's limit of
//   10 MB; 6 to 8 kept for reuse), the heap 20 resident of 30 mapped
//   (pictures under 1 MiB 12 at most, heap pixel blocks kept 2, the root
//   jobs' untouched reservations 8.8 not resident), sound buffers 5, file
//   pages 29.7 (the toolkit 4.6, this program's code 4.4, the font files
//   2.3, the C and C++ libraries 3.1), the X server's shared image 1.9.
//   Cuts, peak before / after: the font files read in 16 KiB blocks as
//   FreeType asks instead of mapped whole, file pages 29.6 / 27.5 and peak
//   90.5 / 88.4; the game's picture cache held to two screen-sized pictures
//   beyond those shown, and kept mapped blocks within 24 MiB with those in
//   use (32 before), 89.6 / 78.3, 78.8 (the cache alone 86.4: the kept
//   blocks filled the room it left); heap pixel blocks no longer kept,
//   78.8 / 76.9. All of it against main, two pairs of runs side by side on
//   one pinned core each (load 7 to 10), main / now: peak 90.0 / 76.4 and
//   90.7 / 76.4 MiB; page faults of all frames 3810 / 1938 and 3735 / 1929
//   (fresh blocks fewer: a picture the cache let go leaves a block that the
//   next one reuses); frames above 8 ms CPU 14 / 12 and 24 / 6, the slowest
//   22.8 / 19.7 and 30.2 / 13.0 (a new game's first pages, as before); the
//   fades' slowest frames, main two runs / now two runs: block 4.9, 4.3 /
//   7.8, 5.0 (its frames' mean 2.0 to 2.9 ms in every run of either, no
//   fault), cross 6.8, 8.0 / 4.5, 6.4, panel 5.8, 4.2 / 4.3, 4.2, raster
//   9.9, 9.2 / 6.6, 6.5, rotate 8.0, 10.8 / 5.6, 6.0, screen 12.2, 13.2 /
//   9.1, 8.9, shadeoff 12.4, 6.5 / 3.4, 4.9, wipe 5.2, 8.2 / 3.8, 9.2, zoom
//   5.1, 4.1 / 6.2, 4.3; autosave 6.3, 4.5 / 5.6, 5.2; quick save 6.4, 4.8
//   / 4.0, 6.6; the return to the title 5.8, 5.8 / 4.9, 7.5. The start to
//   the first logo unchanged (process CPU, warm, three alternating pairs:
//   349, 478, 440 / 354, 426, 433 ms). A third pair on a load of 12: peak
//   90.2 / 76.9, faults 3635 / 2086, its frames noisier on the new side
//   (frames above 3 ms 618 / 1014, one of 103 ms CPU and 251 wall with no
//   fault, a stalled virtual CPU); over four runs of either, frames above
//   5 ms 74 to 95 / 58 to 75 but for that one, 141. Tried and not kept: the
//   cache at one picture (79.2: the kept blocks took its room) and the
//   blocks' budget at 22 MiB (77.5, no fewer faults). At the peak now:
//   mapped blocks 24 (18 in use, 3.1 of them the cache's idle pictures; 6
//   kept), the heap 17 resident (25 in use by the allocator's count, 8.8 of
//   it untouched; 2.6 free), sound buffers 3.8, file pages 27.6 (the toolkit
//   and this program's code still 9), the shared image 1.9.
//   All of this round together (the page set-up, freeze and box changes and
//   the font, cache and block cuts), three runs on a quiet machine (load 0.1
//   to 3): exec to the first logo frame 217 and 197 ms warm, 269 and 229
//   cold at the median (slowest of five 287); peak resident size 75.5, 75.6,
//   75.5 MiB; 0.03 page faults a frame. Slowest frames 18.5 (a page), 19.4
//   (a panel fade frame after one of 8.6) and 12.2 (a page, no fault); but
//   for those two single frames none above 12.6. Scene fades' slowest
//   block 5.1, 3.2, 4.1; cross 12.1, 4.7, 2.6; panel 4.1, 19.4, 2.9; rotate
//   4.6, 5.7, 3.1; zoom 4.8, 5.4, 5.9 (one fault); raster, wipe, shadeoff
//   within 4.7; the screen's fades 7.5, 12.6, 7.5 (no fault); autosave 4.5,
//   4.3, 3.2; quick save 2.9, 3.0, 2.9; the return to the title 3.9, 4.1, 4.3.
//   Stalls, then. This virtual machine reports no steal time (/proc/stat's
//   steal stayed 0 on all eight cores, nine hours up, at loads of 3 to 12,
//   and in every run below), so each frame now carries the CPU time a
//   sampling timer of the frame thread saw (every 0.5 ms of its CPU time,
//   kernel included): over a run it sees 0.97 to 1.03 of the thread's CPU
//   time (0.94 in runs of many stalls), but a stalled frame shows 13.1 ms
//   of CPU with 1.5 ms seen, and perf's own sampler, run beside it, took 3
//   samples at 2 kHz in that frame. Runs of main with this measuring (one pinned core; load 3 to 12,
//   other helpers' compilers and fuzzers sharing cores): 15, 25, 34 and 164
//   stalled frames (2 ms or more unseen) in runs of 50000 to 77000 frames;
//   the slowest frame 13.4, 13.5, 18.3 (a cross fade frame, 3.0 ms seen)
//   and 105.5 ms raw against 6.9, 8.9, 10.5 and 14.4 without the stalled
//   frames; page frames above 12 ms 1, 4, 1, 32 raw against 0, 0, 0, 6 (the
//   six, 12.0 to 14.2 ms with no fault, in the run whose core a compiler
//   shared all along).
//   The lone frames of the quiet runs before (18.5, 19.4, cross 12.1) look
//   alike: no fault, no samples. What was ours: (1) the frame that starts a
//   piece of music or a voice decoded two seconds of it (Vorbis, 3.5 ms of
//   a 5.9 ms zoom fade frame under perf) and the refills after it a second
//   each; now half a second, and the refills build the lead a quarter
//   second (or twice what played) at a time. Zoom fade's starting frames
//   4.3 and 5.4 / 2.5 and 4.1 ms (a pair side by side), its slowest frame
//   in five runs of main 5.3 to 6.8 against 3.2 to 4.9 in four after (and
//   10.7 in one under perf at load 12: the toolkit's events, no sound); the
//   decoding in the starting frame under perf 3.5 / 2.0 ms. (2) A page whose
//   standing picture changes copied the merged pose into fresh heap memory
//   (197 to 212 faults, 4.5 to 15.5 ms): warming asked for blocks only
//   mapped sizes keep, so nothing was warmed. Now the set-up's heap-sized
//   blocks are made by the frame thread (their memory goes back to its
//   heap) and touched on a helper before the set-up: that frame 2.7 and 4.6
//   ms with 0 and 14 faults; made on the helper they cost 3.1 MiB of peak
//   (78.6: its heap keeps them), made on the frame thread 75.7 against 75.5.
//   A last pair side by side, main / now (load 5 to 7; the new side's core
//   shared with a compiler most of its run, 555 s against 282): peak 75.5 /
//   75.3 MiB; the pose frames 5.6 and 5.6 ms with 207 and 196 faults / no
//   frame of that kind left; zoom's starting frames 2.5 and 3.6 on the new
//   side, its slowest 6.2 / 7.2 (a later frame with 6.4 ms of run delay).
//   Fade frames above 5 ms that are neither stalled nor a sound's start
//   fault no page and fall in runs whose core another program shared (run
//   delays of 5 to 30 ms in the frame): the kernels alone (bench_fades'
//   slowest frames) take at most 1.1 (panel), 1.7 (zoom), 0.9 (rotate), 0.3
//   (cross) ms a frame.
//   The title's block fade (1036 turning 22-pixel blocks, 1.8 s): its
//   frames waited on memory more than they blended. Block by block, each
//   block's 22 rows lie on as many pages; with the caches as a frame of the
//   game leaves them (64 MiB walked between draws) the blocks' draw took
//   2.3 to 2.5 ms against 1.0 to 1.2 warm. Now each block's source and
//   target rows are asked of memory two blocks ahead, a quad's row is
//   gathered eight pixels at a time (AVX2), an unturned row is read
//   straight from the source row, and the short rows' ends are blended in
//   registers (their copy through a small array stalled): cold 1.6, warm
//   0.9 to 1.0, the same pixels. Two runs of each, alternating, on one
//   pinned core (load 4 to 6), before / after: the block fade's frames at
//   its middle 3.4, 2.5 / 1.6, 2.2 ms CPU at the median, its slowest 6.9,
//   4.0 / 2.9, 7.2 (a lone frame among ones of 2); the screen's fades'
//   slowest 18.3, 9.9 / 5.5, 7.2 (outside the block fade: single frames
//   with no fault, one the last frame of the ending's 3.5 s fade).
//   All of this round together, three runs with nothing else running (load
//   average 6 to 7 all the same, steal 0): 114, 124 and 76 stalled frames;
//   the slowest frame 36.9, 26.7, 16.4 ms raw and 6.3, 6.7, 7.0 without the
//   stalled ones; scene fades' slowest without the stalled frames block
//   4.4, 6.5, 3.6 (raw 15.0, 9.1, 3.6), cross 3.9, 4.5, 3.0 (raw 14.6, 19.5,
//   3.0), rotate 2.8, 4.1, 3.2 (raw 2.8, 19.7, 3.2), panel, raster, wipe,
//   zoom and shading-off within 4.5 raw; the screen's fades 4.3, 4.7, 5.0
//   (raw 21.2, 7.7, 10.5); autosave 4.1 to 4.4, quick save 2.6 to 3.5, the
//   return to the title 3.8, 4.6, 4.3 (raw 11.8 in the first); 0.02 page
//   faults a frame; peak resident size 75.4, 75.3, 75.6 MiB; exec to the
//   first logo frame 239, 248, 252 ms warm and 257, 299, 308 cold at the
//   median (slowest of five 349).
//   Where a cold start went (perf at 10 to 20 kHz with the marks' times, and
//   strace of the reads): before main the loader mapped and relocated 93
//   libraries (the kernel's copy-on-write faults and the TLB flushes of
//   mprotect 59% of those samples, the loader's lookups 36%), and cold it
//   waited on one read per library (about 90 major faults in a start, all
//   but a few before main); after main a cold start read little (fontconfig's
//   90 small files and 20 caches, the font, the archives' heads: a few ms)
//   and its stages took what the warm ones took. The toolkit's stage is two
//   thirds its theme's style sheet parsed; the display's waits on a round
//   trip to the X server behind the new window (20 to 30 ms under load); the
//   start-up's is the fonts (fontconfig a quarter of it), the presenter's
//   first surface and, on a first start, the settings written and synced
//   (15 ms). Now the sound library and the 17 libraries it brings are
//   loaded when an output opens, and the game opens it on a helper once the
//   logo's first frame is shown (sounds played before wait for it; without
//   an output they play into nothing at its pace and end as they would); the
//   Vorbis decoder and its two libraries come with the first Vorbis stream;
//   a first start's save-folder choice is written once the logo shows: 72
//   libraries before main. Under the sanitizers the sound library stays
//   linked (the leak checker crashed at exit in one run of three with it
//   loaded by dlopen). Before / after, the start alone
//   (--benchmark_filter=BM_ExecToFirstFrames, PETALLAMP_BENCH_GAME naming
//   the build before), load average 6 to 8 with other helpers' builds:
//   three alternating rounds of five, first logo frame warm 415, 344, 486 /
//   276, 368, 511 ms and cold 412, 381, 442 / 277, 397, 488 (the host's
//   swing is larger than the change); the process CPU at main warm 124, 102,
//   152 / 81, 85, 132, the sound stage 5 to 8 / 1 to 2 ms. Ten alternating
//   starts of each on one pinned core (same load), medians: cold 569 / 416
//   ms wall and 389 / 298 ms CPU to the first logo frame (174 / 131 at
//   main), warm 370 / 329 and 292 / 266. Tried and not kept: fontconfig and
//   the font made on a helper from main beside the toolkit: on the one
//   pinned core it took the toolkit's time (three rounds, first logo frame
//   warm 501, 430, 427 against 354, 336, 398 without it). Left: the
//   toolkit's theme (35 to 40 ms of CPU here), the 72 libraries before main
//   (80 to 130 ms of CPU on this machine), the X server's round trip in the
//   display's set-up.
//   The block fades' frames taken apart (perf of --play-child, frame pointers,
//   the samples inside the demo page's block fade frames, "block_fade"; the
//   title's 1.8 s block fade is counted among "screen_fade"): the fade's Draw
//   43% of the frame (the turned quads 31: their gather and blend 16, the row
//   walk 10, unturned rows copied 5; asking memory for the blocks ahead 6; the
//   new scene copied under the blocks 5), the scene below redrawn 10 (mostly a
//   translucent picture blended), the job tree's walk and commit 10, presenting
//   and system calls 17 (the screen copy 5, the X server's calls, this
//   benchmark's own readings 2), the step's sines 2. Now a turned row's pixels
//   are gathered and blended in one pass (AVX2, the row's end in masked lanes;
//   before, each row was gathered into an array, then blended eight and four at
//   a time with a one-to-three-pixel tail), and each block's drift sine and
//   cosine are taken once. The same pixels: the fades' golden pictures
//   rewritten byte for byte. The fades benchmark's title_block, CPU per frame,
//   back to back on one core: 1.66, 1.69, 1.45, 1.55 / 1.30, 1.36, 1.16, 1.18
//   ms; with 64 MiB walked between draws (title_block_cold) 1.81, 1.87, 1.23 /
//   1.50, 1.04, 1.59 (load 5 to 9). The game, two runs each side side by side
//   on two pinned cores, cores swapped for the second (load 6, then 15): the
//   page's block fade median 1.93, 2.13 / 1.99, 2.24 ms CPU, p90 2.63, 3.04 /
//   2.63, 2.82, slowest 4.65, 6.24 / 3.88, 4.75 (none stalled); the title's
//   block fade median 1.63, 1.92 / 1.38, 2.53, p90 2.09, 2.66 / 1.79, 3.47,
//   slowest 5.79, 4.25 / 4.46, 9.79 (4.11 and 9.79 unstalled, the second in the
//   run at load 15). A third pair, new side on the second pair's core again
//   (load 3 to 10): the page's 1.67 / 1.52 median, p90 2.09 / 1.94, slowest
//   3.53 / 2.56; the title's 1.76 / 2.09, p90 2.26 / 2.64, slowest 7.52 / 5.44.
//   The quads' gain (a fifth of the blocks' draw) is within the host's swing
//   from run to run; the rest of such a frame is the scene, the job tree and
//   the presenting every frame has.
//   All of this round together (the sound library and Vorbis decoder loaded
//   later, the one-pass quad rows, the node reuse of the trees, the dirty
//   grid), three runs with nothing else running (load average 7 falling to
//   0.3, then 0.7; steal 0): exec to the first logo frame 227, 217, 223 ms
//   warm and 274, 229, 243 cold at the median (process CPU 153, 144, 147
//   and 189, 147, 148); 114, 93 and 78 stalled frames; the slowest frame
//   19.8, 19.9, 18.9 ms raw and 7.6, 8.7, 8.3 without the stalled ones;
//   scene fades' slowest without the stalled frames block 4.9, 5.1, 3.3
//   (median frame 2.2), cross 2.9, 4.3, 3.2, panel 5.9, 3.1, 4.4, zoom 5.0,
//   2.9, 4.6, rotate 4.0, 3.9, 3.8, raster, wipe and shading-off within 3.4;
//   the screen's fades 5.1, 3.9, 4.0; autosave 5.6, 5.1, 4.4, quick save 3.6
//   to 4.1, the return to the title 3.3, 4.0, 4.7; 0.02 page faults a frame;
//   peak resident size 76.1, 76.1, 75.7 MiB. The frames above 5 ms that are
//   not counted stalled (panel 5.9, zoom 5.0, screen 5.1, block 5.1) were
//   seen by the sampling timer for 3.5 to 4 ms of their CPU time (1.4 to 1.9
//   ms unseen, under the 2 ms that marks a stall) and fell in the first
//   run's first minutes, at the higher load.
//   What a page's scene-fade frame does besides the fade (perf of
//   --play-child, user time at 4 kHz with the frames' monotonic times, one
//   pinned core, load 5 to 6; system time is the frame's CPU less the user
//   samples). Panel, 3.1 ms CPU a frame: the panels' quads 1.7 (1.25 the
//   fading ones, 0.45 the opaque ones), the new scene copied under them 0.13,
//   the text window and its four buttons drawn over the fade 0.23 (the
//   translucent window's blend 0.17), the screen copied into the picture the
//   X server reads 0.15, the toolkit's paint and event loop 0.16, the job
//   tree 0.10, the rest of the frame loop 0.21, system time 0.3. Rotate, 2.8
//   ms: the turned new picture 1.25, the old one copied under it 0.17, the
//   window over the fade 0.30, the screen copy 0.15, the toolkit 0.22, the
//   tree 0.11, the rest 0.26, system 0.3. An ordinary page frame: 0.5 user,
//   0.24 system. Nothing under the fade is drawn again: the new scene's layer
//   draws only what changed in it (27,600 pixels in a third of these frames,
//   the buttons sliding out of the choice, nothing in the rest); what is
//   drawn every frame is the layer above the fader (the text window and its
//   buttons), which the fade under it changes. The gap to the fades
//   benchmark is the kernels' own: in the middle fifth of the fade the
//   panels' quads took 2.4 ms and the turned picture 1.9, against 0.66 and
//   0.46 for the whole draw in bench_fades, and 1.40 and 1.10 with 64 MiB
//   walked between draws (added there for the check, not kept): in the game
//   the pictures come from memory, which more than doubles the kernels'
//   time. Tried and not kept: the screen copy with stores that bypass the
//   caches, so that the fade's pictures stay in them: the copy took 0.14 to
//   0.19 ms a fade frame against 0.09 to 0.11 (both profiled on the same
//   core, one after the other), and in two runs each side side by side,
//   cores swapped (load 7 to 11), medians before / after: panel 2.23,
//   2.07 / 2.25, 2.16 ms, rotate 2.02, 2.04 / 1.90, 1.93, block 1.79, 2.13 /
//   2.28, 2.42, zoom 1.71, 1.51 / 1.81, 1.60, wipe 1.20, 1.17 / 1.09, 1.35,
//   cross 1.06, 1.03 / 1.03, 1.10, raster 1.45, 1.74 / 1.96, 2.04, a page
//   0.49, 0.45 / 0.48, 0.48; p90 panel 2.65, 2.62 / 2.72, 2.75, rotate 2.77,
//   2.54 / 2.56, 2.60; slowest without the stalled frames panel 8.1, 4.1 /
//   5.8, 5.1, rotate 6.0, 5.8 / 4.2, 5.3, block 5.1, 5.8 / 4.8, 7.2.
//   Left: the kernels on pictures that come from memory (each full-screen
//   pass under the fade, as the copies of the new or old scene under it,
//   costs a pass from memory), the window's blend over the fade (about 1.3
//   ns a pixel), presenting without the toolkit's paint cycle, and the
//   pointer asked of the X server twice a frame (the mouse's update and the
//   menu bar's, a round trip each).
//   The zoom and wipe fades' own work (the fades benchmark, CPU a step on one
//   pinned core, best of three, load 10 to 11, before / after): the zoom
//   filled the screen black, then blended each plane's bilinear picture over
//   it; now black, the old plane and the new one go in one pass that never
//   reads the screen, the horizontal step four pixels at a time (AVX2): the
//   demo's zoom (one picture, 1.0 to 1.5 times) 1.10 / 0.70 ms, with cold
//   caches 1.19 / 0.83, its slowest frame 1.36 / 0.65; two planes 1.95 /
//   1.21, slowest 2.48 / 1.52. The wipe copied the old picture, then blitted
//   the new one a run of columns at a time down the whole screen; now each
//   row is written once from the old picture, the new one or the two blended
//   at each column's opacity: the demo's wipe 0.40 / 0.10, cold 0.55 / 0.28,
//   both_h over 800 columns 1.32 / 0.13. The same bytes (the golden fades,
//   and tests against the blits they stand for). Asking a turned quad's
//   source of memory in memory order first made the cold panels slower
//   (1.25 / 2.1) and was not kept. The game, one run at load 7 against the
//   three before at 0.3 to 7 (median / p90 / slowest ms CPU): zoom 1.30 /
//   1.68 / 5.39 against 1.61 to 2.28 / 2.15 to 3.01 / 2.89 to 5.04 (12.3 in
//   one); wipe 0.99 / 1.34 / 3.79 against 1.25 to 1.40 / 1.66 to 1.78 /
//   2.05 to 2.56. The panel (2.0 / 2.5) and rotate (1.9 / 2.6) frames are
//   mostly the scene and presenting around their kernels (0.6 to 0.9).
//   All of this round together (the zoom and wipe in one pass, the job tree's
//   removals and counts without allocations, the shared line-break table),
//   three runs with nothing else running (load average 3 falling to 0.2;
//   steal 0): exec to the first logo frame 201, 240, 198 ms warm and 216,
//   272, 212 cold at the median; 159, 39 and 130 stalled frames; the slowest
//   frame 18.9, 15.4, 33.8 ms raw and 6.6, 8.0, 7.1 without the stalled ones;
//   scene fades' median frame / slowest without the stalled frames: block
//   1.45, 1.23, 1.46 / 3.4, 1.9, 2.3, cross 0.86, 0.99, 0.86 / 3.1, 3.9, 2.9,
//   panel 1.64, 2.46, 1.99 / 4.2, 3.4, 5.3, rotate 1.62, 1.57, 1.83 / 2.7,
//   3.2, 3.5, zoom 1.55, 1.47, 1.62 / 2.9, 3.2, 4.4, wipe 0.80, 0.88, 0.85 /
//   1.5, 2.3, 2.0, raster and shading-off within 2.4; the screen's fades
//   3.6, 3.9, 4.9; autosave 4.0, 3.5, 3.7, quick save within 3.6, the return
//   to the title 4.5, 4.6, 4.2; an ordinary page 0.38, 0.36, 0.39 at the
//   median; 0.02 page faults a frame; peak resident size 76.0, 76.2, 75.9
//   MiB. The one fade frame above 5 ms (panel, 5.35) was seen by the
//   sampling timer for 3.0 ms of its CPU time (1.8 unseen, four involuntary
//   switches in it).
//   The screens' own fades ("screen_fade": every fade without a page's type)
//   taken apart (perf of --play-child with call stacks, matched to the frames).
//   Their heaviest runs (median 1.5 to 2.7 ms; the others 0.5 to 1.4 but the
//   title's block fade) are the quick save's question fading in and out while
//   the page's distortion runs: its mesh of turned quads, redrawn every frame,
//   is 54% of such a frame, the question's cross fade 3%, the translucent
//   window 4%, and the pointer asked of the X server 7% (the mouse's and the
//   menu bar's round trips). The 3.5 s fades at the staff roll are the
//   shading-off fade's opacity blits (32%), the screen copy (11%) and the
//   pointer's round trip (10%). The slowest frames not counted stalled (3.6 to
//   4.9 ms in the three runs above) fell mid-fade in those runs, and the
//   sampling timer missed 1.3 to 1.9 ms of their CPU time (2 counts a stall).
//   Now the pointer is asked once between two pumps, shared by every asker in
//   the frame; the blend at an opacity takes eight pixels of the alpha the last
//   uniform step had with that step's weights (a translucent window is mostly
//   one alpha): a 760 x 160 window at opacity 200, CPU a blit on one pinned
//   core, three rounds before / after, 66, 71, 68 / 27, 28, 27 us (the mixed
//   800 x 600 picture of the surface benchmark 200, 194, 196 / 167, 161, 168);
//   the cross fade's plain row takes eight pixels a step on AVX2: the fades
//   benchmark's cross fade 157, 161, 213 / 78, 79, 101 us a step (load 11 to
//   21). The same bytes (tests of each row against the narrower one, at
//   opacities 255, 160 and 1; the golden pictures unchanged). The game, two
//   runs each side side by side on two pinned cores, cores swapped for the
//   second (load 10 to 19, a sanitizer build and desktop tests beside them),
//   before / after, median / p90 ms CPU: the screens' fades 1.15, 1.00 / 1.04,
//   0.99 and 1.97, 1.77 / 1.79, 1.83; cross 1.31, 1.10 / 1.11, 1.17; an
//   ordinary page 0.60, 0.53 / 0.54, 0.50; the slowest frames (5 to 14 ms
//   either side) follow the core's neighbours at that load (frames above 6 ms:
//   6 and 58 before, 87 and 27 after, the higher counts both on the same core).
//   Tried and not kept: the pointer's place taken from its motion events while
//   it is over the area (no query at all there): the menu bar stayed up after a
//   command ran from its popup (desktop_menu). Left: the distortion's quads
//   (the turned-quad kernels), presenting without the toolkit's paint cycle.
//   The panel fade's quads from memory (the fades benchmark, CPU a step on one
//   pinned core, before / after, best of three runs alternating, load 2 to 25
//   while measured): the play child's pictures are in huge pages (its seven 2
//   MiB blocks all were), so the TLB is not the cost; the gather instruction
//   is: fetched by it, a turned row's source pixels come from memory without
//   the hardware prefetchers (a profile of the play child had the gathering
//   copy of the still panels at about 1.6 ms a frame, under load, in the fade's
//   first tenth). Rows from 48 pixels now fetch by plain loads (the short rows
//   of the block fade keep the gather): the demo's panels cold 1.49 / 1.43 ms
//   mid-fade and 1.02 / 0.64 in their first frames, the rotation cold 1.34 /
//   1.01, the slowest cold frame (64 MiB walked before each) panel 1.64 / 1.21,
//   rotate 1.83 / 1.16; warm and the blocks within the noise (the untouched
//   zoom moved by 0.15 between the two sides); the rotated pair against pixman
//   2.69 / 2.72. The new picture is no longer drawn under the panels at full
//   opacity (their exact runs, from the quad walk): the first frames cold a
//   further 0.60 / 0.56. Same bytes (the golden fades). The game, two runs at
//   load 8 to 19 and 10 (an ordinary page's median 0.61 and 0.58 ms against
//   0.36 to 0.38 quiet): panel median 2.37, 1.96 ms, p90 3.04, 2.56, slowest
//   3.87, 4.59 (none stalled), its first frames 1.4 to 1.8 ms against 1.7 to
//   2.0 quiet before.
//   The frames that start a piece of music ("music_start": its stream made
//   its buffer and decoded its prefill in them). Streams now prefill two
//   seconds and refill at most a quarter of their buffer, and the piece a
//   page starts is opened on the frame thread from the page's first frame
//   and its first four seconds decoded on a helper. Four runs alternating
//   on one pinned core (load average 9 to 22), two with the piece prepared
//   so / two with its two seconds decoded in the frame that starts it: the
//   eight starts in pages 0.75 to 2.64 ms CPU / 0.60 to 5.59, the slowest of
//   each run 2.64, 2.41 / 5.59, 5.38 (the zoom fade's page, the demo's
//   Vorbis piece: 1.81, 2.41 / 5.59, 5.38); the title's music, which no page
//   prepares, 0.58 to 4.27 / 2.47 to 4.73. Page frames' mean 0.63, 0.50 /
//   0.65, 0.74 ms, unstalled page frames above 5 ms 12, 25 / 12, 33.
//   Again with the piece prepared, two runs on one pinned core at load
//   average 49 to 58: eleven starts in each, the slowest 6.73 / 7.70 ms
//   CPU; those of the second 1.0 to 7.7 (median 1.6), its slowest the frame
//   that began a block fade too (wall 18 ms, 7.6 of it waiting for the core).
//   The shading-off fade's pictures: its helper warms the five it keeps
//   alive at once, but stopped at the pixel blocks' budget, which now also
//   weighs the screens the window shows (three of 2 MiB), so the rest were
//   fresh huge pages zeroed inside the fade's blur frames (perf: the frame's
//   samples in clear_page_erms under GLibShadingBlurAvx2, 10.9 ms of CPU,
//   the resident size up by 2 MiB in that frame). The warmer now drops kept
//   blocks of other sizes first (the fade's own takes dropped them in its
//   frames) and does not weigh the screen the window keeps ready: no fade
//   frame faults a huge page in; peak resident 77.9 to 78.2 MiB (78.1
//   before). Three runs (taskset -c 6,7, the game pinned to one of them,
//   the X server beside it; load average 8.5 to 16 on the other six cores),
//   slowest frame raw / without the stalled ones: block 3.69, 2.18, 4.84;
//   cross 8.62 / 7.37, 9.39, 7.91; panel 8.97, 4.62, 4.11; raster 3.13,
//   4.08, 4.17; rotate 7.20 / 5.95, 3.62, 5.86; screen 8.97 / 8.82, 15.67
//   / 8.04, 12.45 / 8.06; shading-off 4.44, 5.11, 4.88; wipe 7.31, 7.71,
//   3.81; zoom 4.12 / 3.40, 5.58, 3.41; slowest frame 13.5, 15.9, 15.3.
//   Of about 10,100 fade frames a run 24 to 27 took over 5 ms, 12 to 15 of
//   them not counted stalled; each is one frame amid frames of 0.6 to 1.5
//   ms of the same fade, no page faulted, no first or last frame of a fade
//   among them. Their profiles (perf at 4 kHz, monotonic times) show the
//   frame's usual work with gaps of 3 ms between samples that end where
//   interrupts come back on (pvm_irq_enable, 15 % of all samples), mostly
//   after the frame's writes to the X server's socket woke it on another
//   virtual CPU: the host took the virtual CPU away, and the thread's CPU
//   clock counted it.
//   With a background and the picture blended over it drawn in one pass
//   (fades take the old path: a fading picture is not a plain one), three
//   runs with nothing else running (load average 0.1 to 0.4), slowest frame
//   raw / without the stalled ones: block 1.84, 2.39, 3.94; cross 3.67,
//   9.11 / 4.44, 3.88; panel 2.32, 2.28, 3.07; raster 1.36, 2.07, 3.53;
//   rotate 5.41 (3.0 ms seen by the sampling timer), 10.21 / 3.74, 2.85;
//   screen 4.02, 4.85, 4.66; shading-off 3.74, 3.61 / 2.29, 2.28; wipe
//   1.85, 1.72, 1.94; zoom 1.46, 4.23 / 2.87, 1.54; slowest frame 16.56,
//   16.62, 14.86 raw (all three stalled, 2.0, 2.0 and 1.0 ms seen) and 7.82,
//   6.68, 8.21 without; 14, 17 and 7 stalled frames. A fourth, with busy
//   loops on two other cores: every fade within 4.65 raw, slowest frame
//   11.19, 3 stalled frames. Probes on the same core, same load: a loop
//   walking 256 MiB saw 3 gaps over 1 ms in 120 s that its CPU clock
//   counted (worst 2.0 ms); frames of 4 ms of that work at 60 Hz, 2 frames
//   with over 2 ms of such gaps in 7200; two processes taking turns five
//   times a frame (as the game and its display server do), 22 in 5400,
//   3.4 ms of gaps a second against 0.2: switching between processes is
//   what the host makes the virtual CPU wait for (its page tables are the
//   host's to shadow), not the frame's own work.
//   Raw and seen, and both presenters. A frame counted stalled was left out
//   of the figures whole, its seen part too: a 16.5 ms frame with 13.0 ms
//   seen, a panel fade frame with 7.0 ms seen. Now every frame counts, raw
//   and seen. Seen was the timer's ticks in the frame, a period each: up to
//   a period off either way, and the ticks that came while the frame's
//   figures were read (after its CPU clock) were counted to it; now it is
//   the timer's own count of the thread's CPU time at the frame's edges,
//   read beside the CPU clock, less the stalls in that count (each placed at
//   the tick that ends it). Probe of the timer alone on one core (load 18,
//   busy frames of 1 to 3 ms with a sleep between): 12,300 ticks, half within
//   6 us of their period, 1 % over 60 to 110 us late (under kLatencyNs 50 us
//   they count as seen), 4 to 17 stalls over 0.5 ms. The thread's clock
//   counts the switch into the thread, the timer's count the switch out: with
//   five switches to another process and back a frame (load 30), the count
//   ran 2 us a switch longer than the clock in most frames, and in 1 to 2 %
//   of them the clock 0.2 to 1 ms longer (a switch in that stalled). In
//   the game, two runs of both legs on a loaded machine (load average 20 to
//   35, taskset -c 6,7): the timer saw 85 to 97 % of the frames' CPU time;
//   of the rest a third to a half were stalls between its ticks and the
//   others outside its count, thinly spread (0.02 ms a frame at the median,
//   0.2 at the 90th percentile, over 1 ms in under 1 % of the frames): the
//   stderr line "frame CPU seen by the sampling timer" gives both parts.
//   The settings as shipped ask for the GPU presenter. On an X server
//   without GL acceleration (Xvfb) that was GL on a software rasterizer;
//   now the presenter tells a software GL apart and leaves the frames to
//   the software presenter (the device log: "GL renderer: none, the X
//   server offers no direct rendering; software rasterizer: the software
//   presenter draws"), so both legs draw alike there. On a GPU the label of
//   the shipped leg says "GPU presenter".
//   Three runs, from the top of the work tree, each both legs of both
//   benchmarks (about 10 minutes):
//     test -f build-bench/CMakeCache.txt || cmake -S . -B build-bench -G Ninja \
//       -DCMAKE_BUILD_TYPE=Release -DPETALLAMP_BENCH=ON
//     cmake --build build-bench -j 3 --target bench_game_desktop
//     for i in 1 2 3; do env -u DISPLAY taskset -c 6 \
//       build-bench/bench/bench_game_desktop >bench_desktop_$i.txt 2>&1; done
//   (all on core 6: the game, its children and the X server it starts).
//   Load average at the start 1.4, 3.0 and 0.4; in the second run a build
//   ran on four other cores while the shipped leg played (load to 7). Both
//   legs' labels: "software presenter". Seen / raw, ms of frame-thread CPU:
//     run                       1              2              3
//     exec to logo, median
//       warm shipped/software   298 / 288      282 / 255      293 / 290
//       cold shipped/software   340 / 328      311 / 306      330 / 344
//     peak resident (MiB)
//       shipped / software      77.7 / 77.6    77.4 / 77.4    77.6 / 77.3
//     slowest frame, shipped    8.14 / 11.59   11.70 / 13.11  8.05 / 20.26
//       software                8.22 / 8.22    8.51 / 25.45   8.30 / 16.23
//     slowest fade frame, shipped (software)
//       block                   2.76 / 4.90    2.80 / 2.86    3.50 / 3.50
//                               (3.13 / 3.98)  (3.48 / 4.69)  (2.52 / 2.52)
//       cross                   2.77 / 4.03    2.76 / 5.35    2.84 / 4.39
//                               (3.47 / 4.27)  (2.25 / 2.25)  (2.23 / 2.50)
//       panel                   3.42 / 3.42    3.20 / 3.26    2.92 / 3.24
//                               (5.43 / 5.77)  (4.01 / 5.56)  (3.25 / 4.74)
//       raster                  1.98 / 1.99    1.75 / 1.96    3.05 / 3.09
//                               (3.47 / 3.47)  (1.81 / 4.19)  (2.91 / 2.95)
//       rotate                  3.37 / 3.37    3.23 / 3.93    2.79 / 4.60
//                               (2.84 / 4.42)  (3.24 / 3.99)  (2.68 / 2.89)
//       screen                  5.51 / 9.03    3.41 / 4.30    4.54 / 20.26
//                               (4.89 / 4.89)  (3.68 / 5.96)  (3.31 / 16.23)
//       shading-off             2.62 / 3.28    2.46 / 4.47    1.87 / 1.87
//                               (2.64 / 2.64)  (2.18 / 4.27)  (1.81 / 2.29)
//       wipe                    2.34 / 2.34    2.21 / 2.54    2.09 / 2.30
//                               (2.67 / 3.18)  (1.98 / 2.02)  (2.27 / 3.94)
//       zoom                    1.84 / 1.84    3.40 / 3.67    1.96 / 1.96
//                               (2.64 / 2.68)  (3.08 / 4.88)  (1.94 / 2.58)
//     autosave, shipped         4.74 / 4.74    3.70 / 4.42    4.69 / 4.69
//       quick save              4.25 / 4.57    3.22 / 3.66    3.02 / 3.02
//       return to the title     4.01 / 4.41    4.11 / 4.11    4.63 / 6.18
//     fade frames over 5 ms     1 / 3          0 / 1          0 / 2
//       software                1 / 2          0 / 5          0 / 3
//       (of about 10,400 fade frames a leg)
//     frames over 16 ms         0 / 0          0 / 0          0 / 1
//       software                0 / 0          0 / 2          0 / 1
//       (of about 52,200 frames a leg)
//     CPU seen by the timer     98.2 / 98.7 %  98.4 / 98.4 %  98.6 / 98.7 %
//       (shipped / software)
//   So the shipped settings draw as the software presenter does, within its
//   noise: exec to logo within 4 % in five of six medians (the second run's
//   warm software leg, 255, is the fastest start of all six runs of it; its
//   stages to the toolkit were 17 ms shorter than in any other), peak
//   resident under 79 MiB, fades within 5 ms by the seen figure but for one
//   frame each in the first run (screen 5.51, panel 5.43 in the software
//   leg). The raw figures over 16 ms are single frames the timer saw 1.8 to
//   3.2 ms of (the host took the virtual CPU away, see above); the slowest
//   by seen, 11.70 in the second run, is a page whose frame faulted 148
//   pages in while the build beside it ran.
//   Five more runs of the start alone (--benchmark_filter=ExecToFirstFrames,
//   load under 1), exec to logo, median, warm shipped / software: 287 / 212,
//   221 / 218, 213 / 215, 288 / 309, 292 / 224 ms; cold 252 / 247, 249 /
//   229, 235 / 232, 316 / 317, 279 / 250. This machine runs in one of two
//   speeds for a minute or more at a time (the process CPU from main to the
//   toolkit's start 35 to 38 ms in one, 46 to 52 in the other, whichever the
//   leg), and the legs run one after the other: the first and the last run's
//   warm pairs straddle a change. Of the sixteen pairs of these eight runs,
//   twelve are within 10 %, the median shipped / software 1.02; in that
//   stretch, where the shipped leg asks the X server, the legs' CPU differs
//   by 0 to 3 ms where both ran at one speed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <linux/perf_event.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sound/glib_music_mng.h"
#include "engine/sound/glib_pcm_stream.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/surface/glib_pixel_blocks.h"
#include "game/app_class.h"
#include "game/runner/demo_game.h"
#include "game/runner/game_runner.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/environment.h"
#include "platform/file.h"

namespace {

namespace fs = std::filesystem;
using game_runner::GameRunner;

constexpr int32_t kReturn = 0x0D;
constexpr int32_t kF1 = 0x70;

std::string DemoDir() {
#ifdef PETALLAMP_DEMO_DATA_DIR
  return PETALLAMP_DEMO_DATA_DIR;
#else
  return "";
#endif
}

// PETALLAMP_BENCH_GAME names another build of the program to start (a
// before-and-after pair of the start, side by side).
std::string GameBinary() {
  if (const char* other = std::getenv("PETALLAMP_BENCH_GAME"); other != nullptr && *other != '\0') return other;
#ifdef PETALLAMP_GAME_BINARY
  return PETALLAMP_GAME_BINARY;
#else
  return "";
#endif
}

double MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

long ThreadMinorFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

// ---- a stalled virtual CPU against the frame's own work ----------------------

// On a virtual machine the thread's CPU clock goes on counting while the host
// has taken the virtual CPU away. A host that reports it shows that time as
// steal in /proc/stat; this one reports none (its steal stays 0 under any
// load), so the frame thread also carries a sampling timer of its own CPU
// time (the kernel's high-resolution timer, kernel time included): armed
// only while the thread runs, it fires every 0.5 ms of that time, and each
// tick records the timer's own count of it. The timer runs on the clock, so
// when the host takes the virtual CPU away it comes due unseen and fires
// once, as the CPU comes back. Two ticks more than a period apart on the
// count thus hold a stall that ends at the later tick and lasts at least the
// excess (the run before the stall is under a period: the timer had not come
// due), and that span of the count is CPU time the thread's clock counted
// while nothing of ours ran. A frame's edges are read on the same count,
// beside the thread's CPU clock, so each span falls in the frame that held
// it: a frame's seen CPU time is the count across it less the spans inside
// it. The rest of its raw time is unseen: those spans, and the switches into
// the thread, which its clock counts from before the timer is armed again
// (a switch between processes is where this host stalls the virtual CPU
// most). Seen errs high by less than a period a stall (the excess, not the
// whole stall), never low, so a goal met on the seen figure is met by the
// frame's own work. Beside it the guest's view: the thread's wait to run (run delay) and
// its involuntary switches (our helpers or other programs taking its core),
// which the thread's CPU time does not count. Sampling kernel time takes
// privileges or perf_event_paranoid 1 or less; without them the seen figure
// is the raw one and is not printed.
class StallWatch {
 public:
  static constexpr int64_t kPeriodNs = 500000;
  // A tick this much late is the timer's own latency (interrupts held off
  // for a moment), not a stall.
  static constexpr int64_t kLatencyNs = 50000;
  struct Figures {
    double stealMs = 0, runDelayMs = 0;
    long involuntary = 0;
  };

  // On the frame thread: the timer and /proc/thread-self belong to it.
  void Open() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_SOFTWARE;
    attr.size = sizeof(attr);
    attr.config = PERF_COUNT_SW_CPU_CLOCK;
    attr.sample_period = kPeriodNs;
    attr.sample_type = PERF_SAMPLE_READ;  // the count at each tick
    attr.wakeup_events = 1u << 30;
    m_perf = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
    if (m_perf >= 0) {
      m_page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      void* ring = mmap(nullptr, m_page * (1 + kRingPages), PROT_READ | PROT_WRITE, MAP_SHARED, m_perf, 0);
      if (ring == MAP_FAILED) {
        close(m_perf);
        m_perf = -1;
      } else {
        m_ring = static_cast<perf_event_mmap_page*>(ring);
        m_lastTick = 0;  // the count starts at 0, and the first tick comes a period in
      }
    }
    m_schedstat = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    m_stat = open("/proc/stat", O_RDONLY | O_CLOEXEC);
    m_cpuLine = "cpu" + std::to_string(std::max(sched_getcpu(), 0)) + " ";
  }

  bool Sampling() const { return m_ring != nullptr; }

  // The timer's count of the thread's CPU time (ns), -1 without the timer.
  // Read beside the thread's CPU clock at a frame's edges.
  int64_t CountNs() const {
    uint64_t value = 0;
    if (m_ring == nullptr || read(m_perf, &value, sizeof(value)) != static_cast<ssize_t>(sizeof(value))) return -1;
    return static_cast<int64_t>(value);
  }

  // The stalls in the count between two readings, in ms. The spans that end
  // by `to` are then let go: a frame asks once, in order.
  double StalledMs(int64_t from, int64_t to) {
    if (m_ring == nullptr || from < 0 || to < from) return 0;
    Drain();
    int64_t unseen = 0;
    for (const Span& s : m_unseen) unseen += std::max<int64_t>(0, std::min(s.to, to) - std::max(s.from, from));
    while (!m_unseen.empty() && m_unseen.front().to <= to) m_unseen.pop_front();
    return double(unseen) / 1e6;
  }

  // Running totals since Open: steal, run delay, involuntary switches.
  Figures Read() {
    Figures f;
    f.stealMs = StealMs();
    char text[128];
    if (m_schedstat >= 0) {
      const ssize_t n = pread(m_schedstat, text, sizeof(text) - 1, 0);
      unsigned long long run = 0, delay = 0;
      if (n > 0 && (text[n] = '\0', std::sscanf(text, "%llu %llu", &run, &delay) == 2)) f.runDelayMs = double(delay) / 1e6;
    }
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    f.involuntary = u.ru_nivcsw;
    return f;
  }

 private:
  static constexpr size_t kRingPages = 64;  // 16384 ticks: 8 s of CPU time between two reads
  struct Span {
    int64_t from, to;  // on the count, ns
  };

  // Reads the ticks the ring holds, notes the spans their gaps leave unseen,
  // and hands the room back. After lost ticks or a throttled timer the next
  // gap is not known whole: it starts the count afresh.
  void Drain() {
    const uint64_t head = __atomic_load_n(&m_ring->data_head, __ATOMIC_ACQUIRE);
    uint64_t tail = m_ring->data_tail;
    const auto* data = reinterpret_cast<const unsigned char*>(m_ring) + m_page;
    const uint64_t size = m_page * kRingPages;
    auto copy = [&](uint64_t at, void* to, size_t n) {
      for (size_t i = 0; i < n; ++i) static_cast<unsigned char*>(to)[i] = data[(at + i) % size];
    };
    while (tail < head) {
      perf_event_header h{};
      copy(tail, &h, sizeof(h));
      if (h.size == 0) break;
      if (h.type == PERF_RECORD_SAMPLE) {
        uint64_t value = 0;
        copy(tail + sizeof(h), &value, sizeof(value));
        const int64_t tick = static_cast<int64_t>(value);
        if (m_lastTick >= 0) {
          const int64_t excess = tick - m_lastTick - kPeriodNs;
          if (excess > kLatencyNs) m_unseen.push_back(Span{tick - excess, tick});
        }
        m_lastTick = tick;
      } else if (h.type == PERF_RECORD_LOST || h.type == PERF_RECORD_THROTTLE || h.type == PERF_RECORD_UNTHROTTLE) {
        m_lastTick = -1;
      }
      tail += h.size;
    }
    __atomic_store_n(&m_ring->data_tail, tail, __ATOMIC_RELEASE);
  }

  // The pinned core's steal time (clock ticks of the kernel's accounting).
  double StealMs() {
    if (m_stat < 0) return 0;
    char text[8192];
    const ssize_t n = pread(m_stat, text, sizeof(text) - 1, 0);
    if (n <= 0) return 0;
    text[n] = '\0';
    const char* line = std::strstr(text, m_cpuLine.c_str());
    unsigned long long v[8] = {};
    if (line == nullptr || std::sscanf(line + m_cpuLine.size(), "%llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1],
                                       &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) != 8) {
      return 0;
    }
    return double(v[7]) * 1000.0 / double(sysconf(_SC_CLK_TCK));
  }

  int m_perf = -1, m_schedstat = -1, m_stat = -1;
  size_t m_page = 0;
  perf_event_mmap_page* m_ring = nullptr;
  int64_t m_lastTick = -1;  // the count at the last tick read; -1 unknown
  std::deque<Span> m_unseen;
  std::string m_cpuLine;
};

// One frame's CPU time: raw (the thread's CPU clock) and seen (the sampling
// timer's count across it less the stalls in that count; the same as raw
// without the timer), with the guest's view.
struct FrameCpu {
  double rawMs = 0, seenMs = 0, unseenMs = 0;
  double stalledMs = 0;  // of the unseen, the stalls between the timer's ticks
  double stealMs = 0, runDelayMs = 0;
  long involuntary = 0;
  // `countMs` < 0: no timer.
  static FrameCpu Of(double rawMs, double countMs, double stalledMs, const StallWatch::Figures& a,
                     const StallWatch::Figures& b) {
    FrameCpu f;
    f.rawMs = rawMs;
    f.seenMs = countMs < 0 ? rawMs : std::clamp(countMs - stalledMs, 0.0, rawMs);
    f.unseenMs = rawMs - f.seenMs;
    f.stalledMs = countMs < 0 ? 0 : std::min(stalledMs, f.unseenMs);
    f.stealMs = b.stealMs - a.stealMs;
    f.runDelayMs = b.runDelayMs - a.runDelayMs;
    f.involuntary = b.involuntary - a.involuntary;
    return f;
  }
};

// ---- the presenter: the settings as shipped, or the software presenter -------

enum class Presenter { kShipped, kSoftware };

const char* PresenterName(Presenter p) { return p == Presenter::kShipped ? "shipped" : "software"; }

// The demo's settings as shipped (its generator's config.cfg: the GPU
// presenter asked for), or with the software presenter.
std::string Config(Presenter presenter) {
  std::ifstream in(fs::path(DemoDir()) / "config.cfg", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string config = text.str();
  const std::string on = "enable_d3d=true";
  if (const size_t at = config.find(on); presenter == Presenter::kSoftware && at != std::string::npos) {
    config.replace(at, on.size(), "enable_d3d=false");
  }
  return config;
}

// A fresh working folder over the demo data with the given settings; empty
// on failure.
std::string WorkDir(const char* prefix, Presenter presenter) {
  const std::string dir = platform::MakeTemporaryFolder(prefix);
  if (dir.empty() || !game_runner::PlaceDemoData(DemoDir(), dir)) return std::string();
  std::ofstream(fs::path(dir) / "config.cfg", std::ios::binary) << Config(presenter);
  fs::create_directories(fs::path(dir) / "xdg_config");
  fs::create_directories(fs::path(dir) / "xdg_data");
  return dir;
}

// Which presenter drew, from the device log the game wrote under the
// working folder's config home (UTF-8, a NUL after each line's end). The
// presenter's own word wins ("the software presenter draws ...", "the GPU
// presenter draws ..." with the renderer's name; the last one, should it
// change its mind). A log without that word: a GPU presenter that made its
// back buffer drew through GL; one set up without it fell back to the
// software presenter; no GPU line at all is the software presenter (with
// enable_d3d=false the game sets no GPU presenter up). `line` gets the line
// that decided, or why none did.
std::string PresenterUsed(const std::string& workDir, std::string* line) {
  std::string text;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(fs::path(workDir) / "xdg_config", ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() != "device.log") continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    text += all.str();
  }
  std::string said, setUp, backBuffer;
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) {
    l.erase(std::remove(l.begin(), l.end(), '\0'), l.end());
    if (l.find("presenter draws") != std::string::npos) said = l;
    if (l.find("Direct3D9の初期化...完了") != std::string::npos) setUp = l;
    if (l.find("バックバッファ作成完了") != std::string::npos) backBuffer = l;
  }
  if (!said.empty()) {
    *line = said;
    if (said.find("the software presenter draws") != std::string::npos) return "software presenter";
    if (said.find("the GPU presenter draws") != std::string::npos) return "GPU presenter";
    return "unknown presenter";
  }
  if (!backBuffer.empty()) {
    *line = backBuffer + " (no \"presenter draws\" line)";
    return "GPU presenter (GL)";
  }
  if (!setUp.empty()) {
    *line = setUp + ", no back buffer made";
    return "software presenter (GPU set-up failed)";
  }
  *line = text.empty() ? "no device log" : "no GPU presenter line in the device log";
  return "software presenter";
}

// ---- an X server when there is none -------------------------------------------

pid_t g_xserver = -1;

void StopXServer() {
  if (g_xserver > 0) {
    kill(g_xserver, SIGTERM);
    waitpid(g_xserver, nullptr, 0);
    g_xserver = -1;
  }
}

bool EnsureDisplay() {
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') return true;
  int fds[2];
  if (pipe(fds) != 0) return false;
  g_xserver = fork();
  if (g_xserver == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char number[32] = {};
  size_t got = 0;
  while (got + 1 < sizeof(number)) {
    const ssize_t n = read(fds[0], number + got, sizeof(number) - 1 - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (std::memchr(number, '\n', got) != nullptr) break;
  }
  close(fds[0]);
  if (g_xserver < 0 || got == 0) return false;
  std::atexit(StopXServer);
  setenv("DISPLAY", (":" + std::string(number, std::strcspn(number, "\n"))).c_str(), 1);
  return true;
}

// ---- exec to the first logo and title frames ---------------------------------

struct StartTimes {
  double logoMs = -1, titleMs = -1, logoCpuMs = -1;
  // Every mark the program wrote: wall time since exec and its process CPU
  // time (main, toolkit, window, display, sound, startup, logo, title).
  std::map<std::string, std::pair<double, double>> stages;
  std::string presenter, presenterLine;  // which drew, from the device log
};

// The CPU time of a process so far (user and system), in milliseconds.
double ProcessCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The files a process maps (libraries, fonts, caches).
std::set<std::string> MappedFiles(pid_t pid) {
  std::set<std::string> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(in, line)) {
    const size_t slash = line.find('/');
    if (slash != std::string::npos) out.insert(line.substr(slash));
  }
  return out;
}

void DropFromPageCache(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// Starts the program in a fresh folder and reads its marks; a cold start
// drops `files` and the program's own from the page cache first. `mapped`
// gets the files it maps once the title shows.
StartTimes StartOnce(Presenter presenter, bool cold, const std::set<std::string>& files,
                     std::set<std::string>* mapped) {
  StartTimes times;
  const std::string dir = WorkDir("petallamp_bench_start_", presenter);
  if (dir.empty()) return times;
  const std::string marks = (fs::path(dir) / "marks").string();
  if (cold) {
    std::vector<std::string> drop(files.begin(), files.end());
    drop.push_back(GameBinary());
    for (const auto& entry : fs::directory_iterator(DemoDir())) drop.push_back(entry.path().string());
    for (const std::string& path : drop) DropFromPageCache(path);
  }
  const double start = MonotonicMs();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/xdg_config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/xdg_data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("PETALLAMP_START_MARKS", marks.c_str(), 1);
    // Its terminal notices (no sound output under Xvfb) would cut into the report.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    const std::string binary = GameBinary();
    execl(binary.c_str(), "petallamp", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Polled; a generous limit only keeps a broken start from hanging the run.
  for (int waited = 0; child > 0 && waited < 120000 && times.titleMs < 0; waited += 2) {
    usleep(2000);
    std::ifstream in(marks);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string kind;
      long long ns = 0, cpuNs = -1;
      if (!(fields >> kind >> ns)) continue;
      fields >> cpuNs;
      const double at = double(ns) / 1e6 - start;
      times.stages.emplace(kind, std::pair{at, cpuNs >= 0 ? double(cpuNs) / 1e6 : -1.0});
      if (kind == "logo" && times.logoMs < 0) {
        times.logoMs = at;
        times.logoCpuMs = cpuNs >= 0 ? double(cpuNs) / 1e6 : ProcessCpuMs(child);
      }
      if (kind == "title") times.titleMs = at;
    }
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) break;
  }
  if (child > 0) {
    if (mapped != nullptr) *mapped = MappedFiles(child);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
  }
  times.presenter = PresenterUsed(dir, &times.presenterLine);
  fs::remove_all(dir);
  return times;
}

void BM_ExecToFirstFrames(benchmark::State& state, Presenter presenter) {
  if (GameBinary().empty() || !fs::exists(GameBinary())) {
    state.SkipWithError("the game's program is not built");
    return;
  }
  std::set<std::string> mapped;
  StartOnce(presenter, false, {}, &mapped);  // the files to drop, and a first start not counted
  std::vector<StartTimes> warm, cold;
  for (auto _ : state) {
    cold.push_back(StartOnce(presenter, true, mapped, nullptr));
    warm.push_back(StartOnce(presenter, false, {}, nullptr));
    if (warm.back().titleMs < 0 || cold.back().titleMs < 0) {
      state.SkipWithError("the title never showed");
      return;
    }
    state.SetIterationTime(warm.back().logoMs / 1000.0);
  }
  auto put = [&state](const char* name, std::vector<StartTimes> list) {
    auto by = [&](double StartTimes::*field, const char* what) {
      std::vector<double> v;
      for (const auto& t : list) v.push_back(t.*field);
      std::sort(v.begin(), v.end());
      state.counters[std::string(name) + what + "_median_ms"] = v[v.size() / 2];
      state.counters[std::string(name) + what + "_max_ms"] = v.back();
    };
    by(&StartTimes::logoMs, "_logo");
    by(&StartTimes::logoCpuMs, "_logo_cpu");
    by(&StartTimes::titleMs, "_title");
    // The stages before the logo, on stderr: where the start's time goes.
    std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> stages;
    for (const auto& t : list) {
      for (const auto& [kind, at] : t.stages) {
        stages[kind].first.push_back(at.first);
        stages[kind].second.push_back(at.second);
      }
    }
    std::vector<std::pair<double, std::string>> order;
    for (auto& [kind, v] : stages) {
      std::sort(v.first.begin(), v.first.end());
      std::sort(v.second.begin(), v.second.end());
      order.emplace_back(v.first[v.first.size() / 2], kind);
    }
    std::sort(order.begin(), order.end());
    std::fprintf(stderr, "%s start, medians (wall ms since exec / process CPU ms):", name);
    for (const auto& [wall, kind] : order) {
      const auto& cpu = stages[kind].second;
      std::fprintf(stderr, " %s %.0f/%.0f", kind.c_str(), wall, cpu[cpu.size() / 2]);
    }
    std::fprintf(stderr, "\n");
  };
  put("warm", warm);
  put("cold", cold);
  // Which presenter drew, from each start's device log: one name when all agree.
  std::set<std::string> used;
  for (const auto* list : {&warm, &cold}) {
    for (const StartTimes& t : *list) used.insert(t.presenter);
  }
  std::string label;
  for (const std::string& u : used) label += (label.empty() ? "" : " / ") + u;
  state.SetLabel(std::string(PresenterName(presenter)) + " settings: " + label);
  std::fprintf(stderr, "%s settings: %s (device log: %s)\n", PresenterName(presenter), label.c_str(),
               warm.back().presenterLine.c_str());
}
BENCHMARK_CAPTURE(BM_ExecToFirstFrames, shipped, Presenter::kShipped)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_ExecToFirstFrames, software, Presenter::kSoftware)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- the frames of two playthroughs --------------------------------------------

// What the display's scene fader does: 0 nothing, 1 a fade runs, 2 the old
// screen is frozen and the fade has not started yet.
int FaderState() {
  IGSceneFader* fader = GLibScSceneFader();
  if (fader == nullptr || !fader->IsRunning()) return 0;
  return fader->IsPending() ? 2 : 1;
}

// The frames of one kind: the slowest by raw CPU time and the slowest by
// seen CPU time (each with the other figure of the same frame), every frame
// counted.
struct Slowest {
  struct Frame {
    double rawMs = 0, seenMs = 0, wallMs = 0;
    double fromMs = 0, toMs = 0;  // monotonic times
    long faults = 0;
  };
  Frame byRaw, bySeen;
  double wallMs = 0;
  long faults = 0;
  size_t count = 0, overGoalRaw = 0, overGoalSeen = 0;
  double goalMs = 0;  // 0: none
  void Add(const FrameCpu& cpu, double wall, long f, double from) {
    const Frame frame{cpu.rawMs, cpu.seenMs, wall, from, from + wall, f};
    if (count == 0 || cpu.rawMs > byRaw.rawMs) byRaw = frame;
    if (count == 0 || cpu.seenMs > bySeen.seenMs) bySeen = frame;
    wallMs = std::max(wallMs, wall);
    faults = std::max(faults, f);
    if (goalMs > 0 && cpu.rawMs > goalMs) ++overGoalRaw;
    if (goalMs > 0 && cpu.seenMs > goalMs) ++overGoalSeen;
    ++count;
  }
};

// The goals, in ms of a frame's CPU time: a scene fade's frames 5, any frame 16.
double GoalOf(const std::string& kind) {
  if (kind == "all") return 16.0;
  return kind.size() > 5 && kind.compare(kind.size() - 5, 5, "_fade") == 0 ? 5.0 : 0.0;
}

// What the process holds at its peak resident size, in MiB: its resident
// file pages (libraries, this program, fonts) and anonymous ones, the pixel
// blocks surfaces hold and those kept for reuse, the heap's bytes in use and
// free (all arenas, and blocks mapped on their own).
struct PeakMakeUp {
  long rssKb = 0;
  std::map<std::string, double> parts;
  void Take(long kb) {
    rssKb = kb;
    parts.clear();
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      for (const char* k : {"RssAnon", "RssFile", "RssShmem"}) {
        if (line.rfind(std::string(k) + ":", 0) == 0) parts[k] = std::atof(line.c_str() + std::strlen(k) + 1) / 1024.0;
      }
    }
    constexpr double kMiB = 1024.0 * 1024.0;
    parts["pixels_in_use"] = double(GLibPixelBytesInUse()) / kMiB;
    parts["pixels_kept"] = double(GLibKeptPixelBytes()) / kMiB;
    const struct mallinfo2 heap = mallinfo2();
    parts["heap_in_use"] = double(heap.uordblks) / kMiB;
    parts["heap_free"] = double(heap.fordblks) / kMiB;
    parts["heap_mapped"] = double(heap.hblkhd) / kMiB;
    // Pictures the picture cache keeps that nothing else holds (as of its
    // last trim), in the pixel blocks above.
    IUnknown* found = nullptr;
    if (IGInterfaceMng* mng = GLibGetInterfaceMng();
        mng != nullptr && SUCCEEDED(mng->GetObject(OBJID_BgCache, &found)) && found != nullptr) {
      if (auto* cache = GLibCastInterface<IGIfCash1>(found)) {
        GLibIfCashStats stats{};
        cache->GetStats(&stats);
        parts["pictures_cached_idle"] = double(stats.keptCost) / kMiB;
      }
      found->Release();
    }
  }
};

// Plays both roads; writes "name value" lines to `out`, and which presenter
// drew to `out`.presenter (its name, then the device log's line that says
// so). The process's exit code says whether both games reached their ending.
int PlayChild(const std::string& out, Presenter presenter) {
  platform::RegisterDesktopBackend();
  const std::string dir = WorkDir("petallamp_bench_play_", presenter);
  if (dir.empty()) return 2;
  game_runner::Options options;
  options.workDir = dir;
  options.desktop = true;
  options.realClock = true;
  options.frameMs = 0;
  options.staffRollFrameMs = 0;
  options.timeLimitMs = 20 * 60 * 1000;
  GameRunner runner(options);
  runner.ClickTitle(0);
  runner.ClickTitle(0);
  runner.ClickTitle(5);

  const std::thread::id frameThread = std::this_thread::get_id();
  std::string saveKind;  // the kind of save the frame handed to the writer
  platform::SetFileWriteObserver([&](const std::string& path) {
    if (std::this_thread::get_id() != frameThread || path.size() < 4 || path.substr(path.size() - 4) != ".sav") return;
    const std::string name = fs::path(path).filename().string();
    saveKind = name.rfind("auto", 0) == 0 ? "autosave" : name.rfind("qsave", 0) == 0 ? "quick_save"
               : name.rfind("abort", 0) == 0 ? "abort_save" : "save";
  });

  // The slowest frames, for a look at what ran in them (monotonic times).
  struct Worst {
    FrameCpu cpu;
    double fromMs, toMs;
    std::string kind;
    long faults;
  };
  std::vector<Worst> worst;
  std::map<std::string, Slowest> kinds;
  Slowest all;
  all.goalMs = GoalOf("all");
  std::string worstKind, worstSeenKind;
  double faultsTotal = 0;
  size_t frames = 0, seen = 0, games = 0, endings = 0;
  bool playing = false, afterEnding = false, returning = false;
  int32_t line = -1, pageShown = 0, nextKey = 0, returnFrames = 0, questionSince = -1, nextAnswer = 0;
  StallWatch watch;
  watch.Open();
  StallWatch::Figures leftStall = watch.Read();
  double leftWall = MonotonicMs();
  long leftFaults = ThreadMinorFaults();
  double leftCpu = ThreadCpuMs();
  int64_t leftCount = watch.CountNs();
  double stealTotal = 0, seenTotal = 0, rawTotal = 0, stalledTotal = 0;
  rusage processStart{};
  getrusage(RUSAGE_SELF, &processStart);
  std::string fadeKind;  // the fade running at the end of the last frame
  const IGPcmStream* musicStarted = nullptr;  // the last piece whose start a frame held
  PeakMakeUp peak;
  // Every frame's figures, when asked for (PETALLAMP_BENCH_FRAMES names the file).
  std::ofstream everyFrame;
  if (const char* path = std::getenv("PETALLAMP_BENCH_FRAMES"); path != nullptr && *path != '\0') {
    everyFrame.open(path);
    everyFrame << "# monotonic_s cpu_ms wall_ms faults rss_MiB steal_ms run_delay_ms involuntary_switches "
                  "seen_cpu_ms unseen_ms unseen_in_stalls_ms kinds\n";
  }
  runner.OnFrame([&] {
    // The CPU clock and the timer's count side by side, at both edges.
    const double rawCpu = ThreadCpuMs() - leftCpu;
    const int64_t count = watch.CountNs();
    const double wall = MonotonicMs() - leftWall;
    const long faults = ThreadMinorFaults() - leftFaults;
    const double counted = count >= 0 && leftCount >= 0 ? double(count - leftCount) / 1e6 : -1;
    const FrameCpu cpu = FrameCpu::Of(rawCpu, counted, watch.StalledMs(leftCount, count), leftStall, watch.Read());
    // Looked at outside the frame's measured time.
    if (rusage self{}; getrusage(RUSAGE_SELF, &self) == 0 && self.ru_maxrss > peak.rssKb) peak.Take(self.ru_maxrss);
    const auto& events = runner.Events();
    for (; seen < events.size(); ++seen) {
      const auto& e = events[seen];
      if (e.kind == "play") ++games, playing = true;
      if (e.kind == "exit") playing = false;
      if (e.kind == "ending") ++endings, afterEnding = true;
      if (e.kind == "title" && afterEnding) afterEnding = false, returning = true, returnFrames = 0;
    }
    // A piece of music whose stream made its buffer and prefill in this frame.
    auto* music = dynamic_cast<GLibMusicMng*>(GLibScMusic());
    auto* front = music != nullptr ? dynamic_cast<GLibPcmStream*>(music->GetFrontStream()) : nullptr;
    const bool musicStart = front != nullptr && front != musicStarted && front->GetBuffer() != nullptr;
    if (musicStart) musicStarted = front;
    if (frames++ > 0) {  // the first is the start-up's
      std::vector<std::string> in;
      if (musicStart) in.push_back("music_start");
      if (!fadeKind.empty()) in.push_back(fadeKind + "_fade");
      if (!saveKind.empty()) in.push_back(saveKind);
      if (returning) in.push_back("return_to_title");
      std::string named;
      for (const auto& k : in) named += (named.empty() ? "" : "+") + k;
      if (named.empty()) named = "page";
      for (const auto& k : in) {
        Slowest& kind = kinds[k];
        if (kind.count == 0) kind.goalMs = GoalOf(k);
        kind.Add(cpu, wall, faults, leftWall);
      }
      if (all.count == 0 || cpu.rawMs > all.byRaw.rawMs) worstKind = named;
      if (all.count == 0 || cpu.seenMs > all.bySeen.seenMs) worstSeenKind = named;
      all.Add(cpu, wall, faults, leftWall);
      stealTotal += cpu.stealMs;
      seenTotal += cpu.seenMs, rawTotal += cpu.rawMs, stalledTotal += cpu.stalledMs;
      worst.push_back(Worst{cpu, leftWall, leftWall + wall, named, faults});
      if (everyFrame.is_open()) {
        long pages = 0, resident = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
          std::fclose(statm);
        }
        char figures[192];
        std::snprintf(figures, sizeof(figures), "%.3f %.3f %.3f %ld %.1f %.0f %.3f %ld %.3f %.3f %.3f ",
                      leftWall / 1000, cpu.rawMs, wall, faults,
                      double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0), cpu.stealMs,
                      cpu.runDelayMs, cpu.involuntary, cpu.seenMs, cpu.unseenMs, cpu.stalledMs);
        everyFrame << figures << named << "\n";
      }
      std::sort(worst.begin(), worst.end(), [](const Worst& a, const Worst& b) { return a.cpu.rawMs > b.cpu.rawMs; });
      if (worst.size() > 12) worst.pop_back();
      faultsTotal += double(faults);
    }
    saveKind.clear();
    if (returning && (++returnFrames > 120 || GameRunner::TitleButtonCentre(0).x >= 0)) returning = false;

    // The player: a quick save on each new page once it has settled, then
    // Return; the name prompt keeps the name; the choice's item n % 2.
    const int32_t now = runner.Now();
    // Every question (overwrite the quick save?) is answered yes, again
    // should a click come before its buttons took input.
    if (const POINT yes = GameRunner::QuestionButtonCentre(true); yes.x >= 0) {
      if (questionSince < 0) questionSince = now;
      if (now >= questionSince + 400 && now >= nextAnswer) {
        runner.ClickAt(now + 96, yes.x, yes.y);
        nextAnswer = now + 800;
      }
    } else {
      questionSince = -1;
    }
    IGScPlayer* player = AppClass::GetPlayer();
    IGCDBNode* page = playing && player != nullptr ? player->GetPageCDB() : nullptr;
    if (page != nullptr && GameRunner::QuestionButtonCentre(true).x < 0) {
      const int32_t at = static_cast<int32_t>(GLibScReadLong(page, "exec_ptr/lineno"));
      if (at != line && at > 0) {
        line = at;
        pageShown = now;
        nextKey = now + 100000;
      }
      if (nextKey > now + 50000 && GameRunner::SceneSettled() && now >= pageShown + 300) {
        runner.KeyAt(now, kF1);
        nextKey = now + 700;
      }
      const POINT name = GameRunner::NamePromptButtonCentre(0);
      const POINT item = GameRunner::ChoiceCentre((games + 1) % 2);
      if (now >= nextKey) {
        nextKey = now + 500;
        if (name.x >= 0) {
          runner.ClickAt(now + 64, name.x, name.y);
        } else if (item.x >= 0) {
          runner.ClickAt(now + 64, item.x, item.y);
        } else if (GameRunner::SceneSettled()) {
          runner.KeyAt(now, kReturn);
        }
      }
    }
    const int state = FaderState();
    if (state != 1) {
      fadeKind.clear();
    } else if (fadeKind.empty()) {
      fadeKind = page != nullptr ? GLibScReadString(page, "page_setting/scene_fade/type") : "";
      if (fadeKind.empty()) fadeKind = "screen";
    }
    leftStall = watch.Read();
    leftWall = MonotonicMs();
    leftFaults = ThreadMinorFaults();
    leftCount = watch.CountNs();
    leftCpu = ThreadCpuMs();
  });
  const int32_t code = runner.Run();
  rusage processEnd{};
  getrusage(RUSAGE_SELF, &processEnd);
  platform::SetFileWriteObserver(nullptr);
  std::string presenterLine;
  const std::string used = PresenterUsed(dir, &presenterLine);
  std::ofstream(out + ".presenter") << used << "\n" << presenterLine << "\n";
  fs::remove_all(dir);

  // Every frame is in every figure: raw (the thread's CPU clock) and seen
  // (less what the sampling timer did not see), the slowest by each.
  const bool sampling = watch.Sampling();
  std::ofstream report(out);
  report << "frames " << frames << "\n";
  report << "slowest_frame_raw_cpu_ms " << all.byRaw.rawMs << "\n";
  if (sampling) report << "slowest_frame_seen_cpu_ms " << all.bySeen.seenMs << "\n";
  report << "slowest_frame_wall_ms " << all.wallMs << "\n";
  report << "frames_over_16ms_raw " << all.overGoalRaw << "\n";
  if (sampling) report << "frames_over_16ms_seen " << all.overGoalSeen << "\n";
  report << "faults_per_frame " << (frames > 0 ? faultsTotal / double(frames) : 0) << "\n";
  report << "faults_max_frame " << all.faults << "\n";
  if (sampling) {
    report << "cpu_seen_share " << (rawTotal > 0 ? seenTotal / rawTotal : 0) << "\n";
    report << "unseen_cpu_ms " << rawTotal - seenTotal << "\n";
    report << "unseen_in_stalls_ms " << stalledTotal << "\n";
  }
  // The whole process against the frame thread: a presenter's helpers (a
  // software GL's rasterizer threads) work outside the frame thread's clock.
  auto cpuS = [](const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  report << "process_cpu_s " << cpuS(processEnd) - cpuS(processStart) << "\n";
  report << "frame_thread_cpu_s " << rawTotal / 1000 << "\n";
  report << "steal_ms " << stealTotal << "\n";
  for (const auto& [name, mib] : peak.parts) report << "at_peak_" << name << "_MiB " << mib << "\n";
  size_t fadeFrames = 0, fadeOverRaw = 0, fadeOverSeen = 0;
  for (const auto& [name, s] : kinds) {
    report << name << "_max_raw_cpu_ms " << s.byRaw.rawMs << "\n";
    if (sampling) report << name << "_max_seen_cpu_ms " << s.bySeen.seenMs << "\n";
    report << name << "_max_wall_ms " << s.wallMs << "\n";
    report << name << "_max_faults " << s.faults << "\n";
    report << name << "_frames " << s.count << "\n";
    if (s.goalMs > 0) fadeFrames += s.count, fadeOverRaw += s.overGoalRaw, fadeOverSeen += s.overGoalSeen;
  }
  report << "fade_frames " << fadeFrames << "\n";
  report << "fade_frames_over_5ms_raw " << fadeOverRaw << "\n";
  if (sampling) report << "fade_frames_over_5ms_seen " << fadeOverSeen << "\n";

  std::fprintf(stderr, "%s settings: %s (device log: %s)\n", PresenterName(presenter), used.c_str(),
               presenterLine.c_str());
  if (sampling) {
    std::fprintf(stderr,
                 "frame CPU seen by the sampling timer: %.1f %% (%.0f ms unseen of %.0f: %.0f in stalls between its "
                 "ticks, the rest outside its count, in switches into the thread; %zu frames, none left out)\n",
                 rawTotal > 0 ? 100.0 * seenTotal / rawTotal : 0.0, rawTotal - seenTotal, rawTotal, stalledTotal,
                 all.count);
  } else {
    std::fprintf(stderr, "no sampling timer (perf_event_paranoid): raw figures only\n");
  }
  std::fprintf(stderr, "%-18s %6s  %-26s %-26s %5s %s\n", "slowest (ms CPU)", "frames", "by raw: raw (its seen)",
               "by seen: seen (its raw)", "goal", "frames over the goal seen / raw");
  auto row = [&](const std::string& name, const Slowest& s) {
    char byRaw[64], bySeen[64], goal[64] = "", over[64] = "";
    std::snprintf(byRaw, sizeof(byRaw), "%6.2f (%.2f)", s.byRaw.rawMs, s.byRaw.seenMs);
    std::snprintf(bySeen, sizeof(bySeen), "%6.2f (%.2f)", s.bySeen.seenMs, s.bySeen.rawMs);
    if (!sampling) std::snprintf(bySeen, sizeof(bySeen), "-");
    if (s.goalMs > 0) {
      std::snprintf(goal, sizeof(goal), "%.0f", s.goalMs);
      std::snprintf(over, sizeof(over), "%zu / %zu%s", s.overGoalSeen, s.overGoalRaw,
                    (sampling ? s.bySeen.seenMs : s.byRaw.rawMs) > s.goalMs ? "  OVER" : "");
    }
    std::fprintf(stderr, "%-18s %6zu  %-26s %-26s %5s %s\n", name.c_str(), s.count, byRaw, bySeen, goal, over);
  };
  row("any frame", all);
  for (const auto& [name, s] : kinds) row(name, s);
  std::fprintf(stderr, "the slowest frame by raw: %s; by seen: %s; steal %.0f ms in all\n", worstKind.c_str(),
               worstSeenKind.c_str(), stealTotal);
  for (const Worst& w : worst) {
    std::fprintf(stderr, "  %.2f ms CPU (seen %.2f), %s, %ld faults, %ld involuntary switches, run delay %.2f ms, "
                 "steal %.0f ms, monotonic %.3f to %.3f s\n", w.cpu.rawMs, w.cpu.seenMs, w.kind.c_str(), w.faults,
                 w.cpu.involuntary, w.cpu.runDelayMs, w.cpu.stealMs, w.fromMs / 1000, w.toMs / 1000);
  }
  for (const auto& [name, s] : kinds) {
    std::fprintf(stderr, "slowest %s: by raw monotonic %.3f to %.3f s, by seen %.3f to %.3f s\n", name.c_str(),
                 s.byRaw.fromMs / 1000, s.byRaw.toMs / 1000, s.bySeen.fromMs / 1000, s.bySeen.toMs / 1000);
  }
  return code == 0 && endings == 2 ? 0 : 3;
}

void BM_RealGameFrames(benchmark::State& state, Presenter presenter) {
  for (auto _ : state) {
    std::string path = (std::filesystem::temp_directory_path() / "petallamp_bench_frames_XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0) {
      state.SkipWithError("no temporary file");
      return;
    }
    close(fd);
    const pid_t child = fork();
    if (child == 0) {
      execl("/proc/self/exe", "bench_game_desktop", "--play-child", path.c_str(), PresenterName(presenter),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    const bool ok = child > 0 && wait4(child, &status, 0, &usage) == child && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0;
    std::ifstream in(path);
    std::string name;
    double value = 0;
    while (in >> name >> value) state.counters[name] = value;
    unlink(path.c_str());
    std::ifstream said(path + ".presenter");
    std::string used;
    std::getline(said, used);
    unlink((path + ".presenter").c_str());
    if (used.empty()) used = "presenter not known";
    state.SetLabel(std::string(PresenterName(presenter)) + " settings: " + used);
    if (!ok) {
      state.SkipWithError("the playthroughs did not reach their endings");
      return;
    }
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;  // kibibytes
  }
}
BENCHMARK_CAPTURE(BM_RealGameFrames, shipped, Presenter::kShipped)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_RealGameFrames, software, Presenter::kSoftware)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // --play-child FILE [shipped|software]: the playthroughs alone (for a
  // profiler), with the software presenter unless the shipped settings are named.
  if (argc > 2 && std::strcmp(argv[1], "--play-child") == 0) {
    return PlayChild(argv[2], argc > 3 && std::strcmp(argv[3], "shipped") == 0 ? Presenter::kShipped
                                                                                : Presenter::kSoftware);
  }
  // No sound card here: SDL's null output takes the mix in real time as a
  // card would, so the sounds are decoded and mixed as for a player. Without
  // a session bus the toolkit would start one for its accessibility bridge,
  // which a player's session has running.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
  // The X server is not the game's: started before the pinning, it runs
  // where the system puts it, as a player's does.
  if (!EnsureDisplay()) {
    std::fprintf(stderr, "no X display and no Xvfb to start\n");
    return 1;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
  sched_setaffinity(0, sizeof(one), &one);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
