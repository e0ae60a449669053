components {
  id: "sprite"
  component: "/main/round.spritec"
}
