1 ' guess.bas - Guess my number.
2 ' The computer thinks of a number from 1 to 99; you have 7 tries to
3 ' find it, and after each try it says whether you are too high or too
4 ' low. Shows WAIT (typed buttons), RND after RANDOMIZE TICK, IF and
5 ' GOTO, and LOCATE to update one place on the screen.
6 ' Buttons, typed into the screen window: E and X (X1, X3) change the
7 ' guess by +1 and -1, D and S (X2, X4) by +10 and -10; Space (A) tries
8 ' the guess; Esc (B) gives up.
20 randomize tick: N=rnd 99+1: G=50: T=0
30 cls: print "   GUESS MY NUMBER (1-99)"
40 print: print "E/X +1/-1     D/S +10/-10"
50 print "Space: try    Esc: give up"
60 locate 0,5: print "You have 7 tries."
100 locate 0,7: print "Your guess: "; G; "  "
110 K=wait
120 if K=scan_x1 then G=G+1
130 if K=scan_x3 then G=G-1
140 if K=scan_x2 then G=G+10
150 if K=scan_x4 then G=G-10
160 if G<1 then G=1
170 if G>99 then G=99
180 if K=scan_b then goto 400
190 if K<>scan_a then goto 100
200 T=T+1: locate 0,8+T: print "Try "; T; ": "; G;
210 if G=N then goto 300
220 if G>N then print " is too high": debug "try ";T;": ";G;" is too high"
230 if G<N then print " is too low": debug "try ";T;": ";G;" is too low"
240 if T<7 then goto 100
250 locate 0,16: print "Out of tries! It was "; N
260 debug "out of tries, it was ";N: end
300 print " is RIGHT!": locate 0,16: print "Found in "; T; " tries."
310 debug "found ";N;" in ";T;" tries": end
400 locate 0,16: print "Giving up? It was "; N
410 debug "gave up, it was ";N
