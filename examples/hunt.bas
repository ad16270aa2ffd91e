1 ' hunt.bas - Star hunt, a game for the buttons.
2 ' Walk the @ round the field and pick up each star * with Space
3 ' before the 30 seconds are up. Shows SCAN for the buttons held down,
4 ' AND to test one of them, TICK as the game's clock (every time is kept
5 ' as a reading of it and compared only by a difference of two readings,
6 ' which stays right when the clock wraps), RND for the stars, and GOSUB
7 ' for the parts of the game.
8 ' Buttons (hold them down):
9 '   E D X S (X1 X2 X3 X4)   up, right, down, left
10 '   Space (A)               pick up the star you stand on
11 '   Esc (B)                 quit
20 randomize tick: cls
30 X=14: Y=9: C=0: R=-1
40 locate 0,0: print "SCORE 0": locate 0,17: print "EDXS:move Spc:pick Esc:quit";
50 gosub 500: locate X,Y: print "@";
60 E=tick+3000: M=tick
100 K=scan: if K and scan_b then goto 900
110 W=(E-tick)/100: if W<0 then goto 800
120 if W<>R then R=W: locate 20,0: print "TIME "; W; " ";
130 if tick-M>=0 then gosub 300
140 if K and scan_a then if X=S and Y=T then gosub 400
150 waitvb 2: goto 100
300 ' One step while a direction is held, at most every 8 ticks.
310 P=X: Q=Y: M=tick+8
320 if K and scan_x1 then if Y>1 then Y=Y-1
330 if K and scan_x3 then if Y<16 then Y=Y+1
340 if K and scan_x4 then if X>0 then X=X-1
350 if K and scan_x2 then if X<27 then X=X+1
360 if X=P and Y=Q then return
370 locate P,Q: print " ";: if P=S and Q=T then locate S,T: print "*";
380 locate X,Y: print "@";: return
400 ' Picked up: count it, and put a new star somewhere else.
410 C=C+1: locate 6,0: print C;: debug "star ";C;" at ";S;",";T
420 gosub 500: return
500 ' A new star, anywhere on the field but under the @.
510 S=rnd 28: T=rnd 16+1: if S=X and T=Y then goto 510
520 locate S,T: print "*";: return
800 locate 10,8: print "TIME UP!": goto 910
900 locate 12,8: print "QUIT"
910 locate 7,10: print "Stars found: "; C
920 debug "score ";C
